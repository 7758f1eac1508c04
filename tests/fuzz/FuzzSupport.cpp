/*
 * Gives fuzz targets a bound on heap growth, an input file held in memory and a way to stop on a
 * finding. Allocator hooks keep process-wide counts of live and peak bytes; a MemoryBoundCheck
 * resets the peak when constructed and compares it in its destructor, so the code under test must
 * run within its scope.
 */
#include "FuzzSupport.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::atomic<std::int64_t> LiveBytes{0};
std::atomic<std::int64_t> PeakBytes{0};

void CountAllocation(const volatile void*, std::size_t size) {
    const std::int64_t live =
        LiveBytes.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t peak = PeakBytes.load();
    // A failed exchange reloads peak, so the loop ends once this value is stored or another thread
    // has recorded one at least as high.
    while (live > peak && !PeakBytes.compare_exchange_weak(peak, live)) {
    }
}

void CountRelease(const volatile void* pointer) {
    if (pointer != nullptr) {
        LiveBytes.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer)));
    }
}

const bool HooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(CountAllocation, CountRelease) != 0;

} // namespace

EncoderBudget FuzzBudget() {
    EncoderBudget budget;
    budget.Workers = 2;
    budget.MemoryBytes = MemoryBoundBytes() / 2;
    return budget;
}

std::uint64_t MemoryBoundBytes() {
    static const std::uint64_t bound = [] {
        const char* chosen = std::getenv("VARNEL_FUZZ_MEMORY_MB");
        const unsigned long long megabytes =
            chosen != nullptr && *chosen != '\0' ? std::strtoull(chosen, nullptr, 10) : 64;
        // Unset, empty, zero or non-numeric settings all give 64 MiB; "5" gives 5 << 20 = 5242880
        // bytes.
        return std::uint64_t{megabytes == 0 ? 64 : megabytes} << 20;
    }();
    return bound;
}

InMemoryFile::InMemoryFile(const std::uint8_t* data, std::size_t size) {
    Descriptor = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (Descriptor < 0) {
        ReportFinding(std::string("memfd_create: ") + std::strerror(errno));
    }
    std::size_t written = 0;
    // write may accept only part of the data, so continue from what was already written.
    while (written < size) {
        const ssize_t got = ::write(Descriptor, data + written, size - written);
        if (got <= 0) {
            ReportFinding(std::string("writing the input: ") + std::strerror(errno));
        }
        written += static_cast<std::size_t>(got);
    }
}

InMemoryFile::~InMemoryFile() {
    ::close(Descriptor);
}

void ReportFinding(const std::string& what) {
    std::fprintf(stderr, "==FINDING== %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

MemoryBoundCheck::MemoryBoundCheck(std::size_t inputSize)
    : InputSize(inputSize), LiveAtStart(LiveBytes.load()) {
    if (!HooksInstalled) {
        ReportFinding("the allocation hooks could not be installed");
    }
    // Forgets earlier peaks: with 10 MiB live and an old peak of 50, growth would otherwise start
    // at 40.
    PeakBytes.store(LiveAtStart);
}

MemoryBoundCheck::~MemoryBoundCheck() {
    const std::int64_t growth = PeakBytes.load() - LiveAtStart;
    // Inputs of 64 KiB or more are not held to the bound, and growth exactly equal to it passes.
    if (InputSize < (std::size_t{64} << 10) &&
        growth > static_cast<std::int64_t>(MemoryBoundBytes())) {
        ReportFinding("an input of " + std::to_string(InputSize) + " bytes took " +
                      std::to_string(growth >> 20) + " MiB of heap at its peak, more than " +
                      std::to_string(MemoryBoundBytes() >> 20) + " MiB");
    }
}
