#include "MachineBudget.h"

#include <algorithm>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

unsigned AllowedCores() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

std::uint64_t PhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// A number in a control-group file, or 0 for none ("max", missing, unreadable).
std::uint64_t ReadLimit(const std::string& path) {
    std::ifstream file(path);
    std::string text;
    if (!(file >> text) || text.empty() || text.find_first_not_of("0123456789") != text.npos) {
        return 0;
    }
    return std::stoull(text);
}

std::uint64_t ControlGroupLimit() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        if (line.rfind("0::", 0) == 0) {
            return ReadLimit("/sys/fs/cgroup" + line.substr(3) + "/memory.max");
        }
    }
    return ReadLimit("/sys/fs/cgroup/memory/memory.limit_in_bytes");
}

std::uint64_t HalfOfLimit(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur) / 2;
}

} // namespace

EncoderBudget MachineBudget() {
    EncoderBudget budget;
    budget.Workers = AllowedCores();
    std::uint64_t memory = PhysicalMemory();
    const std::uint64_t group = ControlGroupLimit();
    if (group > 0 && (memory == 0 || group < memory)) {
        memory = group;
    }
    if (memory > 0) {
        budget.MemoryBytes = memory / 4;
    }
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        const std::uint64_t half = HalfOfLimit(resource);
        if (half > 0) {
            budget.MemoryBytes = std::min(budget.MemoryBytes, half);
        }
    }
    return budget;
}
