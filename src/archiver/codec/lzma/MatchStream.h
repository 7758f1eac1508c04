#pragma once

#include "BinaryTreeFinder.h"
#include "RingTurns.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

// Every position's matches, in order, from a binary tree finder that runs
// ahead of the parser. With threads of its own, one thread hashes positions
// into blocks of heads, a second walks the tree with them into blocks of
// matches, and the parser reads the block before: one stream then keeps two
// cores and a bit busy. Without, the parser fills each block itself when it
// needs it; a small input does not pay for threads.
namespace Lzma {

struct MatchList {
    const Match* Matches = nullptr;
    unsigned Count = 0;
};

class MatchStream {
public:
    // Files window[from, start) without reading its matches (what the
    // decoder holds already), then offers the matches of window[start, size).
    MatchStream(const std::uint8_t* window, std::size_t size, std::size_t from, std::size_t start,
                std::uint32_t maxDistance, unsigned depth, unsigned niceLength, bool ownThreads);
    ~MatchStream();
    MatchStream(const MatchStream&) = delete;
    MatchStream& operator=(const MatchStream&) = delete;

    // The next position's matches, valid until the next call.
    MatchList Next();
    void Skip(std::size_t count);

private:
    void StopAndJoin();
    template <typename T> using Unset = std::unique_ptr<T[], void (*)(void*)>;

    // Their arrays start unset: a small input touches only what it fills.
    struct MatchBlock {
        Unset<std::uint16_t> Counts{nullptr, std::free};
        Unset<Match> Matches{nullptr, std::free};
        std::size_t Positions = 0;
    };
    struct HeadsBlock {
        Unset<Heads> Items{nullptr, std::free};
        std::size_t Positions = 0;
    };

    template <typename Fill> void FillMatches(MatchBlock& block, const Fill& findAndInsert);
    void Hash();
    void Walk();
    bool NextHeads(Heads& heads);
    void TakeNextBlock();

    BinaryTreeFinder Finder;
    std::size_t Size;
    std::size_t Prefiled;
    std::size_t BlockPositions;
    // A block is full before a position whose matches might not fit.
    std::size_t BlockMatches;
    std::vector<MatchBlock> Matches;
    std::vector<HeadsBlock> HeadsRing;
    RingTurns MatchTurns;
    RingTurns HeadsTurns;
    // The tree thread's place in the heads block it reads, and the parser's
    // in the match block it reads, each on a cache line of its own.
    alignas(64) HeadsBlock* CurrentHeads = nullptr;
    std::size_t InHeads = 0;
    alignas(64) MatchBlock* Current = nullptr;
    std::size_t InBlock = 0;
    std::size_t MatchAt = 0;
    std::size_t Handed = 0;
    alignas(64) std::thread Hasher;
    std::thread Walker;
};

} // namespace Lzma
