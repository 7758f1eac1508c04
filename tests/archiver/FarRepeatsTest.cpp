// The cheap look for repeats that decides whether an entry is written with
// the whole dictionary, and whether a chunk that looks like noise is stored.

#include "FarRepeats.h"

#include "ArchiverSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr std::size_t KiB = 1 << 10;
constexpr std::size_t MiB = 1 << 20;

const std::uint8_t* BytesOf(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Blocks of noise; block i is a copy of block source[i] where that is not i.
std::string Blocks(std::size_t block, const std::vector<unsigned>& source) {
    std::string out;
    for (std::size_t i = 0; i < source.size(); ++i) {
        out += Noise(block, source[i] + 100);
    }
    return out;
}

TEST(FarRepeats, OnlyRepeatsFromBeyondTheReachPay) {
    struct Case {
        const char* Note;
        std::string Window;
        std::size_t NearReach;
        bool Pays;
        std::size_t UnprimedChunk = 0;
    };
    // 16 blocks of 1 MiB: the second half repeats the first from 8 MiB back.
    std::vector<unsigned> far(16);
    std::vector<unsigned> near(16);
    std::vector<unsigned> unique(16);
    for (unsigned i = 0; i < 16; ++i) {
        far[i] = i % 8;
        near[i] = i / 2; // each block repeats the one just before it
        unique[i] = i;
    }
    const Case cases[] = {
        {"noise repeating from 8 MiB back, reach 4 MiB", Blocks(1 * MiB, far), 4 * MiB, true},
        {"the same within a reach of 9 MiB", Blocks(1 * MiB, far), 9 * MiB, false},
        {"repeats only 1 MiB back", Blocks(1 * MiB, near), 4 * MiB, false},
        {"noise that never repeats", Blocks(1 * MiB, unique), 4 * MiB, false},
        {"text whose words repeat everywhere, near as well", TextLikeContent(16 * MiB, 5), 4 * MiB,
         false},
        {"a window shorter than the reach", Blocks(1 * MiB, far), 16 * MiB, false},
        {"an empty window", std::string(), 0, false},
        // Unprimed chunks lose a repeat that crosses their start, however near.
        {"unprimed chunks of 6 MiB, repeats from 8 MiB back", Blocks(1 * MiB, far), 16 * MiB, true,
         6 * MiB},
        {"unprimed chunks of 8 MiB, each repeating nothing before it", Blocks(1 * MiB, near),
         16 * MiB, false, 8 * MiB},
        {"unprimed chunks of 12 MiB, repeats across the start of the second", Blocks(1 * MiB, far),
         16 * MiB, true, 12 * MiB},
        {"one unprimed chunk as long as the window", Blocks(1 * MiB, far), 16 * MiB, false,
         16 * MiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        EXPECT_EQ(FarRepeatsPay(BytesOf(c.Window), c.Window.size(), c.NearReach, c.UnprimedChunk),
                  c.Pays);
    }
}

TEST(FarRepeats, NoiseThatRepeatsItsPrimeOrItselfIsNotStored) {
    const std::string noise = Noise(512 * KiB, 7);
    const std::string other = Noise(512 * KiB, 8);
    struct Case {
        const char* Note;
        std::string Prime;
        std::string Chunk;
        bool Repeats;
    };
    const Case cases[] = {
        {"a chunk that repeats its prime", noise, other + noise, true},
        {"a chunk that repeats itself", std::string(), noise + other + noise + other, true},
        {"noise unlike its prime", noise, other, false},
        {"no prime, no repeat", std::string(), other, false},
        {"a chunk too small to sample", std::string(), std::string(100, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        EXPECT_EQ(RepeatsWithin(BytesOf(c.Prime), c.Prime.size(), BytesOf(c.Chunk), c.Chunk.size()),
                  c.Repeats);
    }
}

} // namespace
