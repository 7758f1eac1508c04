#include "PpmdCheckingThreadPlacement.h"

#if defined(__linux__)

#include <sched.h>

int ProcessorOfThisThread() {
    return sched_getcpu();
}

void LeaveProcessor(int processor) {
    cpu_set_t allowed;
    if (processor < 0 || processor >= CPU_SETSIZE ||
        sched_getaffinity(0, sizeof allowed, &allowed) != 0 || !CPU_ISSET(processor, &allowed) ||
        CPU_COUNT(&allowed) < 2) {
        return;
    }
    // Forbidding the processor moves the thread at once; allowing it again
    // does not move it back.
    cpu_set_t others = allowed;
    CPU_CLR(processor, &others);
    if (sched_setaffinity(0, sizeof others, &others) == 0) {
        sched_setaffinity(0, sizeof allowed, &allowed);
    }
}

#else

// Windows starts a new thread on an idle processor where there is one.
int ProcessorOfThisThread() {
    return -1;
}

void LeaveProcessor(int) {}

#endif
