#include "DeflatePlan.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr std::size_t LargestChunk = 1 << 20;
// From this level on, libdeflate searches for the cheapest parse, which
// keeps every match of the chunk's blocks.
constexpr int FirstOptimalLevel = 10;

// Below the optimal levels a compressor's tables are small, and what each
// chunk costs besides (its start, its noise probe, its hand-over) matters
// more than one more worker: 500 MB of mixed data in chunks of 256 KiB on 15
// workers took 1.6 times as long as in chunks of 512 KiB on 12.
std::size_t SmallestChunk(int libdeflateLevel) {
    return libdeflateLevel >= FirstOptimalLevel ? 128 << 10 : 512 << 10;
}

struct CompressorTables {
    std::size_t Chunk;
    std::uint64_t Searching; // the levels below FirstOptimalLevel
    std::uint64_t Optimal;
};

// A compressor's tables after chunks of each size, measured on text, logs,
// tables, machine code, media and bytes of two or four values (which fill
// them most), with at least a tenth to spare.
constexpr std::uint64_t KiB = 1 << 10;
constexpr CompressorTables Tables[] = {
    {128 << 10, 768 * KiB, 6400 * KiB},
    {256 << 10, 1280 * KiB, 9472 * KiB},
    {512 << 10, 1792 * KiB, 10752 * KiB},
    {1 << 20, 3072 * KiB, 11264 * KiB},
};

std::uint64_t CompressorMemory(int libdeflateLevel, std::size_t chunkSize) {
    const CompressorTables* row = std::end(Tables) - 1;
    for (const CompressorTables& candidate : Tables) {
        if (candidate.Chunk >= chunkSize) {
            row = &candidate;
            break;
        }
    }
    return libdeflateLevel >= FirstOptimalLevel ? row->Optimal : row->Searching;
}

std::uint64_t ChunksOf(std::uint64_t size, std::size_t chunkSize) {
    return std::max<std::uint64_t>(1, size / chunkSize + (size % chunkSize != 0 ? 1 : 0));
}

} // namespace

std::uint64_t DeflatePlanMemory(const DeflatePlan& plan, int libdeflateLevel) {
    const std::uint64_t chunk = plan.ChunkSize;
    const std::uint64_t workers = plan.Workers;
    return workers * (CompressorMemory(libdeflateLevel, plan.ChunkSize) + 2 * chunk) +
           (2 * workers + 2) * chunk;
}

DeflatePlan PlanDeflate(int libdeflateLevel, std::uint64_t entrySize, const EncoderBudget& budget) {
    const std::uint64_t memory = std::min(budget.MemoryBytes, DeflateMemoryCeiling);
    const unsigned cores = std::max(budget.Workers, 1u);
    const std::uint64_t wanted = std::min<std::uint64_t>(cores, ChunksOf(entrySize, LargestChunk));
    DeflatePlan plan;
    for (std::size_t chunk = LargestChunk;; chunk /= 2) {
        plan.ChunkSize = chunk;
        plan.Workers =
            static_cast<unsigned>(std::min<std::uint64_t>(cores, ChunksOf(entrySize, chunk)));
        while (plan.Workers > 1 && DeflatePlanMemory(plan, libdeflateLevel) > memory) {
            --plan.Workers;
        }
        if (plan.Workers >= wanted || chunk <= SmallestChunk(libdeflateLevel)) {
            return plan;
        }
    }
}
