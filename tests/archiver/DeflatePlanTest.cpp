// How Deflate is cut for a level, a file size and a budget: the chunk size
// and the workers, and what they hold together however many cores there are.

#include "DeflatePlan.h"

#include "DeflateEncoder.h"

#include <gtest/gtest.h>
#include <string>

namespace {

constexpr std::uint64_t KiB = 1 << 10;
constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t GiB = MiB << 10;

std::uint64_t ChunksOf(const DeflatePlan& plan, std::uint64_t size) {
    return std::max<std::uint64_t>(1, size / plan.ChunkSize + (size % plan.ChunkSize != 0));
}

TEST(DeflatePlan, ChunksAndWorkersFollowTheLevelTheSizeAndTheCores) {
    struct Case {
        const char* Note;
        int Level; // the switch's
        std::uint64_t Size;
        unsigned Cores;
        std::uint64_t Chunk;
        unsigned Workers;
    };
    const Case cases[] = {
        {"a small file is one chunk on one worker", 5, 500 * KiB, 15, MiB, 1},
        {"Normal, 3 MiB: a worker for each MiB", 5, 3 * MiB, 15, MiB, 3},
        {"Normal, 4 MiB: four workers afford quarter-MiB chunks", 5, 4 * MiB, 15, 256 * KiB, 4},
        {"Normal, 40 MB on 15 cores: the smallest chunks, as many workers as fit", 5, 40000000, 15,
         128 * KiB, 7},
        {"Ultra, 3 GB on 15 cores: the same", 9, 3000000000, 15, 128 * KiB, 7},
        {"Normal on two cores keeps chunks of a MiB", 5, 500000000, 2, MiB, 2},
        {"Fastest, 6 MiB on 15 cores: six workers of a MiB", 1, 6 * MiB, 15, MiB, 6},
        {"Fastest, 7 MiB: half-MiB chunks give more workers than seven", 1, 7 * MiB, 15, 512 * KiB,
         12},
        {"Fastest, 500 MB on 15 cores: no chunk below half a MiB", 1, 500000000, 15, 512 * KiB, 12},
        {"unknown size: as many workers as fit", 1, UINT64_MAX, 15, 512 * KiB, 12},
        {"Fastest, 500 MB on 8 cores: every core", 1, 500000000, 8, 512 * KiB, 8},
        {"an empty file", 5, 0, 15, MiB, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        const DeflatePlan plan = PlanDeflate(LibdeflateLevel(c.Level), c.Size, {c.Cores, 6 * GiB});
        EXPECT_EQ(plan.ChunkSize, c.Chunk);
        EXPECT_EQ(plan.Workers, c.Workers);
    }
}

// The compressors and chunks of one entry stay within the ceiling at every
// level and size, on any number of cores, and within a budget below it; the
// workers are never fewer than chunks of 1 MiB would keep busy where the
// smallest chunks afford them.
TEST(DeflatePlan, MemoryStaysWithinTheCeilingAndTheBudget) {
    ASSERT_LT(DeflateMemoryCeiling, 64000000u) << "room left for the program itself";
    for (int level = 1; level <= 9; ++level) {
        const int libdeflateLevel = LibdeflateLevel(level);
        for (const unsigned cores : {1u, 2u, 15u, 64u, 1024u}) {
            for (const std::uint64_t size :
                 {std::uint64_t{0}, std::uint64_t{1}, 40000000 * std::uint64_t{1},
                  500000000 * std::uint64_t{1}, 3000000000 * std::uint64_t{1}, 1024 * GiB,
                  std::uint64_t{UINT64_MAX}}) {
                for (const std::uint64_t budget : {64 * GiB, 24 * MiB, 1 * MiB}) {
                    SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(cores) +
                                 " cores, " + std::to_string(size) + " bytes, budget " +
                                 std::to_string(budget));
                    const DeflatePlan plan = PlanDeflate(libdeflateLevel, size, {cores, budget});
                    const std::uint64_t memory = DeflatePlanMemory(plan, libdeflateLevel);
                    ASSERT_GE(plan.Workers, 1u);
                    EXPECT_LE(plan.Workers, cores);
                    EXPECT_LE(plan.Workers, ChunksOf(plan, size));
                    EXPECT_LE(memory, DeflateMemoryCeiling);
                    if (plan.Workers > 1) {
                        EXPECT_LE(memory, budget);
                    }
                    if (cores > 1 && size >= 2 * MiB && budget >= 24 * MiB) {
                        EXPECT_GT(plan.Workers, 1u) << "a file of 2 MiB and up uses the cores";
                    }
                }
            }
        }
    }
}

// Fewer workers than the cores only where one more would not fit.
TEST(DeflatePlan, OneMoreWorkerWouldNotFit) {
    for (const int level : {1, 5, 9}) {
        for (const std::uint64_t budget : {6 * GiB, 20 * MiB}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", budget " + std::to_string(budget));
            const int libdeflateLevel = LibdeflateLevel(level);
            const DeflatePlan plan = PlanDeflate(libdeflateLevel, 3000000000, {1024, budget});
            DeflatePlan more = plan;
            ++more.Workers;
            EXPECT_GT(DeflatePlanMemory(more, libdeflateLevel),
                      std::min(budget, DeflateMemoryCeiling));
        }
    }
}

} // namespace
