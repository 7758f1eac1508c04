#pragma once

#include "BinaryTreeFinder.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Every position's matches, in order, from a binary tree finder that runs
// ahead of the parser. With a thread of its own the finder fills blocks of
// positions in a small ring while the parser reads the block before: one
// stream then keeps two cores busy. Without, the parser fills each block
// itself when it needs it; a small input does not pay for a thread.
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
                std::uint32_t maxDistance, unsigned depth, unsigned niceLength, bool ownThread);
    ~MatchStream();
    MatchStream(const MatchStream&) = delete;
    MatchStream& operator=(const MatchStream&) = delete;

    // The next position's matches, valid until the next call.
    MatchList Next();
    void Skip(std::size_t count);

private:
    // Its arrays start unset: a small input touches only what it fills.
    struct Block {
        std::unique_ptr<std::uint16_t[], void (*)(void*)> Counts{nullptr, std::free};
        std::unique_ptr<Match[], void (*)(void*)> Matches{nullptr, std::free};
        std::size_t Positions = 0;
    };

    void Fill(Block& block);
    void Produce();
    void TakeNextBlock();

    BinaryTreeFinder Finder;
    std::size_t Size;
    std::size_t Prefiled;
    std::vector<Block> Ring;
    // The parser's place in the block it reads.
    Block* Current = nullptr;
    std::size_t InBlock = 0;
    std::size_t MatchAt = 0;
    std::size_t Handed = 0;
    // Shared under Lock: blocks filled and blocks read, counted from the start.
    std::mutex Lock;
    std::condition_variable Changed;
    std::uint64_t Filled = 0;
    std::uint64_t Read = 0;
    bool Stopping = false;
    std::thread Worker;
};

} // namespace Lzma
