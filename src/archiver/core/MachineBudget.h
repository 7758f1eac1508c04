#pragma once

#include "ArchiverOptions.h"

// The cores this process may run on, and the memory its coders may take.
// On POSIX: a quarter of the machine's physical memory, or of its control
// group's limit where that is lower (256 MiB when neither can be read);
// then, for each of the address-space and data limits that is set, no more
// than half of that limit less what every worker thread takes of it (its
// stack, and against the address space also the 64 MiB its allocator
// reserves), though that cap never goes below 16 MiB. On Windows: a quarter
// of the physical memory, and no more than half of the user address space.
EncoderBudget MachineBudget();
