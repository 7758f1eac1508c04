// How LZMA2 is cut for a level, a file size and a budget: the chunk size,
// the prime, the workers and the dictionary the 7z header announces.

#include "Lzma2Encoder.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t KiB = 1 << 10;
constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t GiB = MiB << 10;

// The dictionary size that a coder property byte announces.
std::uint64_t Announced(std::uint8_t property) {
    return std::uint64_t{2u | (property & 1u)} << (property / 2 + 11);
}

// How far back each level reaches at most.
constexpr std::uint64_t LargestDictionary[10] = {0,        256 * KiB, 1 * MiB,  4 * MiB,  4 * MiB,
                                                 32 * MiB, 32 * MiB,  32 * MiB, 32 * MiB, 64 * MiB};

std::uint64_t ChunksOf(const Lzma2Plan& plan, std::uint64_t size) {
    return (size + plan.ChunkSize - 1) / plan.ChunkSize;
}

TEST(Lzma2Plan, ChunksPrimesAndDictionaryFollowTheLevelTheSizeAndTheCores) {
    struct Case {
        const char* Note;
        int Level;
        std::uint64_t Size;
        unsigned Cores;
        std::uint64_t Chunk;
        std::uint64_t Prime;
        unsigned Workers;
        std::uint64_t Dictionary; // as the header announces it
    };
    const Case cases[] = {
        {"a small file is one chunk, its dictionary no larger than it", 5, 1000, 15, 1000, 0, 1,
         4096},
        {"below 2 MB a split gains nothing", 5, 2 * MiB - 1, 15, 2 * MiB - 1, 0, 1, 2 * MiB},
        {"Normal, 2 MiB on 15 cores: four primed chunks, as many as its size allows", 5, 2 * MiB,
         15, 512 * KiB, 512 * KiB, 4, 1 * MiB},
        {"Normal, 48 MiB: two rounds of primed chunks, within twice one stream's memory", 5,
         48 * MiB, 15, 48 * MiB / 30 + 1, 512 * KiB, 15, 3 * MiB},
        {"Normal on two cores: no prime, one chunk per core", 5, 48 * MiB, 2, 24 * MiB, 0, 2,
         24 * MiB},
        {"Normal reaches back 32 MiB, as far as other tools do", 5, 256 * MiB, 1, 64 * MiB, 0, 1,
         32 * MiB},
        {"Ultra on two cores", 9, 48 * MiB, 2, 24 * MiB, 0, 2, 24 * MiB},
        {"Ultra, 48 MiB on 15 cores: two rounds on 11", 9, 48 * MiB, 15, 48 * MiB / 22 + 1, 4 * MiB,
         11, 8 * MiB},
        {"Fastest primes with its whole dictionary, also on two cores", 1, 4 * MiB, 2, 2 * MiB,
         256 * KiB, 2, 256 * KiB},
        {"Fastest cuts a megabyte into primed chunks of a quarter", 1, 1 * MiB, 15, 256 * KiB,
         256 * KiB, 4, 256 * KiB},
        {"below half a megabyte Fastest does not cut", 1, 512 * KiB - 1, 15, 512 * KiB - 1, 0, 1,
         256 * KiB},
        {"Fastest on one core: large unprimed chunks", 1, 20 * MiB, 1, 20 * MiB / 3 + 1, 0, 1,
         256 * KiB},
        {"unknown size: the largest primed chunk", 5, UINT64_MAX, 15, 32 * MiB, 8 * MiB, 15,
         32 * MiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        const Lzma2Plan plan = PlanLzma2(c.Level, c.Size, {c.Cores, 24 * GiB});
        EXPECT_EQ(plan.ChunkSize, c.Chunk);
        EXPECT_EQ(plan.Prime, c.Prime);
        EXPECT_EQ(plan.Workers, c.Workers);
        const std::uint32_t encoders =
            plan.EncoderDictionary > 0 ? plan.EncoderDictionary : plan.Dictionary;
        EXPECT_EQ(Announced(Lzma2DictionaryProperty(encoders)), c.Dictionary);
    }
}

// Binary trees cut into primed chunks reach back less than the level's
// dictionary; the writer may instead write the entry on one worker with the
// whole dictionary, so the header announces that, and the encoders of the
// cut use only their own.
TEST(Lzma2Plan, PrimedBinaryTreesKeepTheWholeDictionaryInReserve) {
    for (int level = 5; level <= 9; ++level) {
        for (const std::uint64_t size : {8 * MiB, 48 * MiB, 256 * MiB}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(size));
            const Lzma2Plan plan = PlanLzma2(level, size, {15, 24 * GiB});
            const Lzma2Plan whole = PlanLzma2(level, size, {1, 24 * GiB});
            ASSERT_GT(plan.Workers, 1u);
            EXPECT_EQ(plan.WholeChunkSize, whole.ChunkSize);
            EXPECT_EQ(plan.Dictionary, whole.Dictionary);
            EXPECT_EQ(plan.Dictionary, std::min(size, LargestDictionary[level]));
            EXPECT_LT(plan.EncoderDictionary, plan.Dictionary);
            EXPECT_GE(plan.EncoderDictionary, plan.Prime);
            if (size > whole.ChunkSize) {
                EXPECT_EQ(plan.WholePrime, whole.Dictionary) << "primed across its chunks";
            }
        }
    }
    // Hash chains prime with their whole dictionary already, and level 4's
    // chunks reach as far as its dictionary.
    EXPECT_EQ(PlanLzma2(3, 48 * MiB, {15, 24 * GiB}).WholeChunkSize, 0u);
    EXPECT_EQ(PlanLzma2(4, 48 * MiB, {15, 24 * GiB}).WholeChunkSize, 0u);
    // Two workers cut unprimed halves, which reach no further back than their own start.
    const Lzma2Plan halves = PlanLzma2(9, 48 * MiB, {2, 24 * GiB});
    EXPECT_EQ(halves.Prime, 0u);
    EXPECT_EQ(halves.WholeChunkSize, PlanLzma2(9, 48 * MiB, {1, 24 * GiB}).ChunkSize);
}

// Whatever the plan, a decoder holding the announced dictionary has every
// byte a chunk refers to: its prime and its own bytes, or the whole entry.
TEST(Lzma2Plan, TheDictionaryCoversThePrimeAndTheChunk) {
    for (int level = 1; level <= 9; ++level) {
        for (const unsigned cores : {1u, 2u, 3u, 15u}) {
            for (const std::uint64_t size : {2 * MiB, 3 * MiB + 1, 50 * MiB, 256 * MiB}) {
                SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(cores) +
                             " cores, " + std::to_string(size) + " bytes");
                const Lzma2Plan plan = PlanLzma2(level, size, {cores, 24 * GiB});
                EXPECT_LE(plan.Prime, plan.Dictionary);
                EXPECT_GE(Announced(Lzma2DictionaryProperty(plan.Dictionary)), plan.Dictionary);
                // As far back as the level reaches, the dictionary holds the
                // prime and the chunk, or the whole entry.
                const std::uint64_t reach = std::min<std::uint64_t>(
                    {plan.Prime + plan.ChunkSize, size, LargestDictionary[level]});
                EXPECT_GE(plan.Dictionary, reach);
                if (size >= 2 * MiB && cores > 1) {
                    EXPECT_GT(plan.Workers, 1u) << "a file of 2 MB and up uses the cores";
                }
                EXPECT_LE(plan.Workers, std::max<std::uint64_t>(1, ChunksOf(plan, size)));
            }
        }
    }
}

// Cut entries at Normal and Ultra hold no more than twice one stream's
// encoder, nor more than the budget: more rounds of smaller chunks where
// the memory does not hold a chunk per core.
TEST(Lzma2Plan, CutsHoldNoMoreThanTheBudgetAndTwiceOneStream) {
    struct Case {
        const char* Note;
        int Level;
        std::uint64_t Size;
        std::uint64_t Memory;
        unsigned AtLeast;
    };
    const Case cases[] = {
        {"Ultra, 256 MiB in a quarter of 24 GiB", 9, 256 * MiB, 6 * GiB, 8},
        {"Ultra, 256 MiB in 2 GiB", 9, 256 * MiB, 2 * GiB, 4},
        {"Ultra, 100 MiB", 9, 100 * MiB, 6 * GiB, 8},
        {"Normal, 130 MiB", 5, 130 * MiB, 6 * GiB, 8},
        {"Normal, 40 MiB", 5, 40 * MiB, 6 * GiB, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        const Lzma2Plan plan = PlanLzma2(c.Level, c.Size, {15, c.Memory});
        EXPECT_GE(plan.Workers, c.AtLeast);
        EXPECT_LE(plan.Workers * Lzma2WorkerMemory(plan), c.Memory);
        EXPECT_LE(plan.Workers * Lzma2WorkerMemory(plan), Lzma2MemoryCeiling(c.Level, c.Size));
        EXPECT_GT(plan.Prime, 0u);
    }
    // However small the budget, one worker with a smaller dictionary, never a failure.
    const Lzma2Plan small = PlanLzma2(9, 256 * MiB, {15, 64 * MiB});
    EXPECT_EQ(small.Workers, 1u);
    EXPECT_LE(Lzma2WorkerMemory(small), 64 * MiB);
}

// Fastest and levels 2 and 3 reset the dictionary every so many chunks, so
// that a decoder can split the stream there, at most the level's longest
// span apart until the writer measures on the entry what a reset costs;
// they announce a dictionary of at least half that span, up to which such a
// decoder takes a part whole, and the encoders keep the level's own.
TEST(Lzma2Plan, FastPlansResetTheDictionaryEveryFewMegabytes) {
    struct Case {
        int Level;
        std::uint64_t Shortest;
        std::uint64_t Longest;
    };
    for (const Case c :
         {Case{1, 1 * MiB, 8 * MiB}, Case{2, 2 * MiB, 16 * MiB}, Case{3, 8 * MiB, 32 * MiB}}) {
        for (const unsigned cores : {2u, 3u, 15u}) {
            for (const std::uint64_t size : {40 * MiB, 256 * MiB, std::uint64_t{UINT64_MAX}}) {
                SCOPED_TRACE("level " + std::to_string(c.Level) + ", " + std::to_string(cores) +
                             " cores, " + std::to_string(size) + " bytes");
                const Lzma2Plan plan = PlanLzma2(c.Level, size, {cores, 24 * GiB});
                // Where every chunk resets, none is primed.
                EXPECT_EQ(plan.Prime == 0, plan.ResetEveryChunks == 0);
                const std::uint64_t between =
                    std::uint64_t{std::max(plan.ResetEveryChunks, 1u)} * plan.ChunkSize;
                EXPECT_LE(between, c.Longest);
                EXPECT_GT(between + plan.ChunkSize, c.Longest);
                EXPECT_EQ(plan.ShortestResetSpan, c.Shortest);
                EXPECT_EQ(plan.LongestResetSpan, c.Longest);
                EXPECT_GE(plan.Dictionary, between / 2);
                EXPECT_EQ(plan.EncoderDictionary, LargestDictionary[c.Level]);
                EXPECT_LE(plan.Prime, plan.EncoderDictionary);
            }
        }
    }
    // An entry no longer than the shortest span is never reset, and
    // announces only what its encoders use.
    const Lzma2Plan small = PlanLzma2(1, 1 * MiB, {15, 24 * GiB});
    EXPECT_GE(std::uint64_t{small.ResetEveryChunks} * small.ChunkSize, 1 * MiB);
    EXPECT_EQ(small.ShortestResetSpan, 0u);
    EXPECT_EQ(small.EncoderDictionary, 0u);
    EXPECT_EQ(small.Dictionary, LargestDictionary[1]);
    // One a little longer may be reset wherever the writer chooses, so the
    // header announces half of it.
    const Lzma2Plan longer = PlanLzma2(1, 4 * MiB, {15, 24 * GiB});
    EXPECT_EQ(longer.ShortestResetSpan, 1 * MiB);
    EXPECT_GE(longer.Dictionary, 2 * MiB);
    // Levels that prime with binary trees keep one reset.
    for (const int level : {4, 5, 9}) {
        EXPECT_EQ(PlanLzma2(level, 256 * MiB, {15, 24 * GiB}).ResetEveryChunks, 0u);
        EXPECT_EQ(PlanLzma2(level, 256 * MiB, {15, 24 * GiB}).ShortestResetSpan, 0u);
    }
}

// However small the budget or the entry, a plan runs on at least one worker
// and never on more than its chunks.
TEST(Lzma2Plan, EveryPlanHasAWorker) {
    for (int level = 1; level <= 9; ++level) {
        for (const unsigned cores : {0u, 1u, 2u, 15u}) {
            for (const std::uint64_t memory : {std::uint64_t{0}, 16 * MiB, 24 * GiB}) {
                for (const std::uint64_t size : {std::uint64_t{0}, 1 * MiB, 300 * MiB}) {
                    const Lzma2Plan plan = PlanLzma2(level, size, {cores, memory});
                    EXPECT_GE(plan.Workers, 1u);
                    EXPECT_LE(plan.Workers, std::max<std::uint64_t>(1, ChunksOf(plan, size)));
                    EXPECT_GT(plan.ChunkSize, 0u);
                }
            }
        }
    }
}

} // namespace
