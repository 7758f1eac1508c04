// How LZMA2 is cut for a level, a file size and a budget: the chunk size,
// the workers and the dictionary the 7z header announces.

#include "Lzma2Encoder.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t GiB = MiB << 10;

// The dictionary size that a coder property byte announces.
std::uint64_t Announced(std::uint8_t property) {
    return std::uint64_t{2u | (property & 1u)} << (property / 2 + 11);
}

TEST(Lzma2Plan, TheDictionaryFollowsTheLevelTheFileSizeAndTheChunks) {
    struct Case {
        const char* Note;
        int Level;
        std::uint64_t Size;
        EncoderBudget Budget;
        std::uint64_t Chunk;
        unsigned Workers;
        std::uint64_t Dictionary; // as the header announces it
    };
    const EncoderBudget many{15, 6 * GiB};
    const Case cases[] = {
        {"never more than the file needs", 5, 1000, many, 8 * MiB, 1, 4096},
        {"the preset's 1 MiB at Fastest", 1, 2 * MiB, many, 1 * MiB, 2, 1 * MiB},
        {"8 MiB, one chunk's worth", 5, 16 * MiB, many, 8 * MiB, 2, 8 * MiB},
        {"the chunk caps the preset's 64 MiB", 9, 64 * MiB, many, 32 * MiB, 2, 32 * MiB},
        {"the next size the property can announce", 5, 5 * MiB + 3, many, 8 * MiB, 1, 6 * MiB},
        {"equal chunks: two of 24 MiB, not 32 and 16", 9, 48 * MiB, many, 24 * MiB, 2, 24 * MiB},
        // Three chunks' worth on two cores becomes four of 5 MiB, so that no
        // core waits through a second round; on one core it stays three.
        {"two cores", 5, 20 * MiB, {2, 6 * GiB}, 5 * MiB, 2, 6 * MiB},
        {"one core", 5, 20 * MiB, {1, 6 * GiB}, 20 * MiB / 3 + 1, 1, 8 * MiB},
        {"memory, not cores, caps Ultra", 9, 256 * MiB, {15, 1 * GiB}, 32 * MiB, 2, 32 * MiB},
        {"a small budget still gets one worker",
         9,
         64 * MiB,
         {15, 64 * MiB},
         32 * MiB,
         1,
         32 * MiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        const Lzma2Plan plan = PlanLzma2(c.Level, c.Size, c.Budget);
        EXPECT_EQ(plan.ChunkSize, c.Chunk);
        EXPECT_EQ(plan.Workers, c.Workers);
        EXPECT_EQ(Announced(Lzma2DictionaryProperty(plan.Dictionary)), c.Dictionary);
        EXPECT_GE(Announced(Lzma2DictionaryProperty(plan.Dictionary)), plan.Dictionary);
        EXPECT_LE(plan.Dictionary, std::max<std::uint64_t>(plan.ChunkSize, 4096));
    }
}

} // namespace
