#include "MachineBudget.h"

#include <algorithm>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t ThreadStack = 8 * MiB;
constexpr std::uint64_t ThreadHeapReserve = 64 * MiB;
// With less than this the encoders still run, one worker at a time.
constexpr std::uint64_t SmallestBudget = 16 * MiB;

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

// The lowest limit in a group's file and its parents' up to the root
// (a parent may limit it more tightly), or 0 for none.
std::uint64_t LowestOnPath(const std::string& root, std::string group, const std::string& file) {
    std::uint64_t lowest = 0;
    for (;;) {
        const std::uint64_t limit = ReadLimit(root + group + "/" + file);
        if (limit > 0 && (lowest == 0 || limit < lowest)) {
            lowest = limit;
        }
        const auto slash = group.find_last_of('/');
        if (slash == std::string::npos || group == "/") {
            return lowest;
        }
        group = slash == 0 ? "/" : group.substr(0, slash);
    }
}

// The memory limit of this process's control group, version 2 or 1, or 0.
std::uint64_t ControlGroupLimit() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    std::uint64_t lowest = 0;
    while (std::getline(groups, line)) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string group = line.substr(second + 1);
        std::uint64_t limit = 0;
        if (controllers == ",,") {
            limit = LowestOnPath("/sys/fs/cgroup", group, "memory.max");
        } else if (controllers.find(",memory,") != std::string::npos) {
            limit = LowestOnPath("/sys/fs/cgroup/memory", group, "memory.limit_in_bytes");
        }
        if (limit > 0 && (lowest == 0 || limit < lowest)) {
            lowest = limit;
        }
    }
    return lowest;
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
    // Against an address-space limit every worker thread also spends its
    // stack and the heap its allocator reserves for it, resident or not.
    const std::uint64_t perWorker[] = {ThreadStack + ThreadHeapReserve, ThreadStack};
    const int resources[] = {RLIMIT_AS, RLIMIT_DATA};
    for (int i = 0; i < 2; ++i) {
        const std::uint64_t half = HalfOfLimit(resources[i]);
        if (half > 0) {
            const std::uint64_t threads = budget.Workers * perWorker[i];
            const std::uint64_t left = half > threads ? half - threads : 0;
            budget.MemoryBytes = std::min(budget.MemoryBytes, std::max(left, SmallestBudget));
        }
    }
    return budget;
}
