#include "MatchStream.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace Lzma {

namespace {

constexpr std::size_t BlockPositions = 1 << 12;
// A block is full before a position whose matches might not fit.
constexpr std::size_t BlockMatches = BlockPositions * 4 + MostMatchesPerPosition;
// Enough for the finder to run a block or two ahead of the parser.
constexpr std::size_t RingBlocks = 4;

} // namespace

MatchStream::MatchStream(const std::uint8_t* window, std::size_t size, std::size_t from,
                         std::size_t start, std::uint32_t maxDistance, unsigned depth,
                         unsigned niceLength, bool ownThread)
    : Finder(window + from, size - from, maxDistance, depth, niceLength), Size(size - from),
      Prefiled(start - from), Ring(ownThread ? RingBlocks : 1) {
    for (Block& block : Ring) {
        block.Counts.reset(
            static_cast<std::uint16_t*>(std::malloc(BlockPositions * sizeof(std::uint16_t))));
        block.Matches.reset(static_cast<Match*>(std::malloc(BlockMatches * sizeof(Match))));
        if (!block.Counts || !block.Matches) {
            throw std::bad_alloc();
        }
    }
    if (ownThread) {
        Worker = std::thread([this] { Produce(); });
    } else {
        Match ignored[MostMatchesPerPosition];
        while (Finder.Position() < Prefiled) {
            Finder.FindAndInsert(ignored);
        }
    }
}

MatchStream::~MatchStream() {
    if (Worker.joinable()) {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Stopping = true;
        }
        Changed.notify_all();
        Worker.join();
    }
}

void MatchStream::Fill(Block& block) {
    block.Positions = 0;
    std::size_t used = 0;
    while (block.Positions < BlockPositions && used + MostMatchesPerPosition <= BlockMatches &&
           Finder.Position() < Size) {
        const unsigned count = Finder.FindAndInsert(block.Matches.get() + used);
        block.Counts[block.Positions++] = static_cast<std::uint16_t>(count);
        used += count;
    }
}

void MatchStream::Produce() {
    Match ignored[MostMatchesPerPosition];
    while (Finder.Position() < Prefiled) {
        Finder.FindAndInsert(ignored);
    }
    while (Finder.Position() < Size) {
        std::uint64_t index = 0;
        {
            std::unique_lock<std::mutex> hold(Lock);
            Changed.wait(hold, [&] { return Stopping || Filled - Read < Ring.size(); });
            if (Stopping) {
                return;
            }
            index = Filled;
        }
        // The parser reads no block from Read on until it is counted filled.
        Fill(Ring[index % Ring.size()]);
        {
            std::lock_guard<std::mutex> hold(Lock);
            ++Filled;
        }
        Changed.notify_all();
    }
}

void MatchStream::TakeNextBlock() {
    if (!Worker.joinable()) {
        Current = &Ring[0];
        Fill(*Current);
    } else {
        std::unique_lock<std::mutex> hold(Lock);
        if (Current != nullptr) {
            ++Read;
            Changed.notify_all();
        }
        Changed.wait(hold, [&] { return Filled > Read; });
        Current = &Ring[Read % Ring.size()];
    }
    InBlock = 0;
    MatchAt = 0;
}

MatchList MatchStream::Next() {
    // Past the end the finder would never fill another block.
    if (Handed == Size - Prefiled) {
        throw std::logic_error("the parser read past its last position's matches");
    }
    ++Handed;
    if (Current == nullptr || InBlock == Current->Positions) {
        TakeNextBlock();
    }
    const unsigned count = Current->Counts[InBlock++];
    const MatchList list{Current->Matches.get() + MatchAt, count};
    MatchAt += count;
    return list;
}

void MatchStream::Skip(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        Next();
    }
}

} // namespace Lzma
