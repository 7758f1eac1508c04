#pragma once

#include <thread>

// A thread that must keep pace with its parent (PPMd's checking decoder)
// does so only on a processor of its own. Linux queues a new thread on its
// parent's processor, where it waits a few milliseconds to start and then
// takes turns with its parent for tens more before it is moved: a run of a
// few megabytes spends most of its time that way.

// From the thread that started it: moves a new thread off the caller's
// processor where it may run on any other, leaving its choice of
// processors as it was.
void MoveOffThisProcessor(std::thread& started);
