#pragma once

#include "Bytes.h"

#include <cstdint>

// One chunk of an LZMA2 stream written by our own encoders (the fast one at
// levels 1-3, the optimal parse from level 4 on), as LZMA2
// packets ending with the end marker (which the stream's writer drops
// between chunks). A chunk that starts the stream, or is cut off from what
// came before, resets the dictionary and has no prime; any other chunk
// resets the state only and may reach back into its prime, the bytes the
// decoder has just written. Packets that would not get smaller are stored.
struct Lzma2ChunkInput {
    const std::uint8_t* Prime = nullptr;
    std::size_t PrimeSize = 0;
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    bool ResetsDictionary = true;
    std::uint32_t Dictionary = 1 << 18;
    int Level = 1;
};

Bytes EncodeLzma2Chunk(const Lzma2ChunkInput& input);

// Whether our encoder writes the level's chunks: where it is both faster
// and smaller than liblzma's.
inline bool OwnEncoderServes(int level) {
    return level >= 1 && level <= 3;
}

// Whether our optimal-parse encoder writes an entry at these levels: one
// written whole as one chunk, where its finder's own threads make it faster
// than liblzma's one thread, and its size measured at least as small (on
// files of a few kilobytes to 48 MB of text and tables). No plan makes a
// chunk larger than this.
inline bool OwnOptimalEncoderServes(int level, std::uint64_t entrySize, bool wholeEntry) {
    constexpr std::uint64_t LargestServed = std::uint64_t{128} << 20;
    return level >= 4 && level <= 9 && wholeEntry && entrySize <= LargestServed;
}
