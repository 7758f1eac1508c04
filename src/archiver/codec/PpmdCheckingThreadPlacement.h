#pragma once

// The PPMd checking thread keeps pace with the encoder only on a processor
// of its own. Linux starts a new thread on its parent's processor and
// moves it only after tens of milliseconds of the two taking turns, which
// a run of a few megabytes spends entirely that way.

// The processor the calling thread runs on, or -1 where that is unknown.
int ProcessorOfThisThread();
// From the new thread: moves it off the given processor when it may run
// on any other, leaving its choice of processors as it was.
void LeaveProcessor(int processor);
