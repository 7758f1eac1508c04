#pragma once

#include "HashChain.h"
#include "LzmaModel.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The match finder of the levels that parse for the cheapest path: each
// position is filed in a binary tree of the positions that share its first
// four bytes' hash, ordered by what follows them, so that one walk down the
// tree finds the longest matches and files the position. Tables of the
// latest position of each two- and three-byte hash offer the short, near
// matches the tree's hash cannot. The tables are sized to the input, so a
// small file clears only a small table.
namespace Lzma {

// A position's matches are strictly longer each; no more than this many.
constexpr unsigned MostMatchesPerPosition = MaxMatch + 2;

// The latest positions filed under a position's two-, three- and four-byte
// hashes, one up (0: none).
struct Heads {
    std::uint32_t Of2 = 0;
    std::uint32_t Of3 = 0;
    std::uint32_t Of4 = 0;
};

// The hashes and the tree are two stages that may run on two threads: one
// calls HashNext for each position in turn, the other FindAndInsert with
// what it returned. Each touches only its own tables.
class BinaryTreeFinder {
public:
    // Positions index `window`, shorter than 4 GiB; no match reaches back
    // further than maxDistance or runs longer than niceLength. `depth`
    // nodes are visited per walk.
    BinaryTreeFinder(const std::uint8_t* window, std::size_t size, std::uint32_t maxDistance,
                     unsigned depth, unsigned niceLength);

    // Files the next position under its hashes; returns the heads it replaced.
    Heads HashNext();

    // Files the next position in the tree and writes its matches to
    // `out`, shortest first; returns how many.
    unsigned FindAndInsert(const Heads& heads, Match* out);
    // Both stages on one thread.
    unsigned FindAndInsert(Match* out);

    std::size_t Position() const { return Next; }
    std::size_t HashPosition() const { return HashAt; }

private:
    unsigned Walk(std::uint32_t candidate, std::size_t position, std::uint32_t cyclic,
                  std::uint32_t limit, std::uint32_t best, Match* out);

    const std::uint8_t* Window;
    std::size_t Size;
    std::uint32_t MaxDistance;
    unsigned Depth;
    unsigned NiceLength;
    unsigned Hash2Shift;
    unsigned Hash3Shift;
    unsigned Hash4Shift;
    // Positions are filed one up, so that a cleared table holds none.
    std::unique_ptr<std::uint32_t[], void (*)(void*)> Hash2;
    std::unique_ptr<std::uint32_t[], void (*)(void*)> Hash3;
    std::unique_ptr<std::uint32_t[], void (*)(void*)> Hash4;
    // Two children per position, the lesser first, in a ring as long as
    // the furthest reach.
    std::unique_ptr<std::uint32_t[]> Tree;
    std::uint32_t Cyclic;
    // Each stage's place on a cache line of its own, so that two threads
    // do not pass one line back and forth at every position.
    alignas(64) std::size_t Next = 0;
    std::uint32_t CyclicPosition = 0;
    alignas(64) std::size_t HashAt = 0;
};

} // namespace Lzma
