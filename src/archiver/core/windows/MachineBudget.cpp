/*
 * Sizes the encoder's budget from the cores this process may run on and a quarter of physical
 * memory, capped at half the address space.
 */
#include "MachineBudget.h"

#include <algorithm>
#include <bitset>
#include <thread>
#include <windows.h>

namespace {

unsigned AllowedCores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // Each set bit is one processor: a mask of binary 1011 gives 3 workers. An empty mask falls
    // back to hardware_concurrency.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

} // namespace

EncoderBudget MachineBudget() {
    EncoderBudget budget;
    budget.Workers = AllowedCores();
    MEMORYSTATUSEX memory{};
    // The call fails unless the structure's size is filled in first.
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) {
        if (memory.ullTotalPhys > 0) {
            budget.MemoryBytes = memory.ullTotalPhys / 4;
        }
        // The address space bounds the process as its limits do on Linux.
        if (memory.ullTotalVirtual > 0) {
            budget.MemoryBytes = std::min(budget.MemoryBytes, memory.ullTotalVirtual / 2);
        }
    }
    return budget;
}
