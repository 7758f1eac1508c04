#include "ThreadPlacement.h"

#if defined(__linux__)

#include <pthread.h>
#include <sched.h>

void MoveOffThisProcessor(std::thread& started) {
    const int processor = sched_getcpu();
    const pthread_t thread = started.native_handle();
    cpu_set_t allowed;
    if (processor < 0 || processor >= CPU_SETSIZE ||
        pthread_getaffinity_np(thread, sizeof allowed, &allowed) != 0 ||
        !CPU_ISSET(processor, &allowed) || CPU_COUNT(&allowed) < 2) {
        return;
    }
    // Forbidding the processor moves the thread at once, even while it
    // waits to start; allowing it again does not move it back.
    cpu_set_t others = allowed;
    CPU_CLR(processor, &others);
    if (pthread_setaffinity_np(thread, sizeof others, &others) == 0) {
        pthread_setaffinity_np(thread, sizeof allowed, &allowed);
    }
}

#else

// Elsewhere the system places a new thread itself.
void MoveOffThisProcessor(std::thread&) {}

#endif
