/*
 * Runs a binary tree finder ahead of the parser and hands over each position's matches in order.
 * With threads, Hash fills a ring of heads blocks, Walk turns those into a ring of match blocks,
 * and Next reads them; the two RingTurns pass blocks between the stages, each reader giving a
 * block back once it has used it up. Without threads, Next refills a single block through the same
 * FillMatches. Positions before Prefiled go into the tree, but their matches are dropped.
 */
#include "MatchStream.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>

namespace Lzma {

namespace {

// Blocks of a small input are smaller, so that the ring's blocks do not
// touch more pages than the input's own tables.
constexpr std::size_t LargeBlockPositions = 1 << 12;
constexpr std::size_t SmallBlockPositions = 1 << 10;
constexpr std::size_t SmallInput = 256 << 10;
// Enough for each stage to run a block or two ahead of the next.
constexpr std::size_t RingBlocks = 4;

// Leaves the memory uninitialised, and pairs with the std::free deleter of the blocks' pointers.
template <typename T> T* Allocate(std::size_t count) {
    void* block = std::malloc(count * sizeof(T));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<T*>(block);
}

} // namespace

// Positions count from window[from]: with from 100, start 150 and size 400, Prefiled is 50, Size
// is 300, and Next hands out 250 positions. The threads start last, since they use the finished
// rings.
MatchStream::MatchStream(const std::uint8_t* window, std::size_t size, std::size_t from,
                         std::size_t start, std::uint32_t maxDistance, unsigned depth,
                         unsigned niceLength, bool ownThreads)
    : Finder(window + from, size - from, maxDistance, depth, niceLength), Size(size - from),
      Prefiled(start - from),
      BlockPositions(size - start < SmallInput ? SmallBlockPositions : LargeBlockPositions),
      BlockMatches(BlockPositions * 4 + MostMatchesPerPosition),
      Matches(ownThreads ? RingBlocks : 1), HeadsRing(ownThreads ? RingBlocks : 0),
      MatchTurns(RingBlocks), HeadsTurns(RingBlocks) {
    for (MatchBlock& block : Matches) {
        block.Counts.reset(Allocate<std::uint16_t>(BlockPositions));
        block.Matches.reset(Allocate<Match>(BlockMatches));
    }
    for (HeadsBlock& block : HeadsRing) {
        block.Items.reset(Allocate<Heads>(BlockPositions));
    }
    if (ownThreads) {
        try {
            Hasher = std::thread([this] { Hash(); });
            Walker = std::thread([this] { Walk(); });
        } catch (const std::system_error&) {
            // No destructor runs for a stream not made: the hasher is
            // stopped here, or its thread would end the program.
            StopAndJoin();
            throw;
        }
    } else {
        Match ignored[MostMatchesPerPosition];
        while (Finder.Position() < Prefiled) {
            Finder.FindAndInsert(ignored);
        }
    }
}

MatchStream::~MatchStream() {
    StopAndJoin();
}

void MatchStream::StopAndJoin() {
    // Both rings are stopped before either join, as the walker can be waiting on either one.
    MatchTurns.Stop();
    HeadsTurns.Stop();
    if (Hasher.joinable()) {
        Hasher.join();
    }
    if (Walker.joinable()) {
        Walker.join();
    }
}

template <typename Fill>
void MatchStream::FillMatches(MatchBlock& block, const Fill& findAndInsert) {
    block.Positions = 0;
    std::size_t used = 0;
    // Room for a full position's matches is checked before the finder runs, as it writes straight
    // into the block. Matches lie back to back with only counts kept, so counts of 2, 0 and 3 put
    // the third position's matches at index 2.
    while (block.Positions < BlockPositions && used + MostMatchesPerPosition <= BlockMatches &&
           Finder.Position() < Size) {
        const unsigned count = findAndInsert(block.Matches.get() + used);
        block.Counts[block.Positions++] = static_cast<std::uint16_t>(count);
        used += count;
    }
}

// The hashing thread: the heads of every position, block by block.
void MatchStream::Hash() {
    while (Finder.HashPosition() < Size) {
        std::uint64_t index = 0;
        if (!HeadsTurns.WaitToFill(index)) {
            return;
        }
        HeadsBlock& block = HeadsRing[index % HeadsRing.size()];
        block.Positions = 0;
        while (block.Positions < BlockPositions && Finder.HashPosition() < Size) {
            block.Items[block.Positions++] = Finder.HashNext();
        }
        HeadsTurns.Filled();
    }
}

// The used-up block is given back only when another head is wanted, so the hasher cannot refill it
// while it is still being read.
bool MatchStream::NextHeads(Heads& heads) {
    if (CurrentHeads == nullptr || InHeads == CurrentHeads->Positions) {
        if (CurrentHeads != nullptr) {
            HeadsTurns.Read();
        }
        std::uint64_t index = 0;
        if (!HeadsTurns.WaitToRead(index)) {
            return false;
        }
        CurrentHeads = &HeadsRing[index % HeadsRing.size()];
        InHeads = 0;
    }
    heads = CurrentHeads->Items[InHeads++];
    return true;
}

// The tree's thread: the matches of every position, block by block.
void MatchStream::Walk() {
    Heads heads;
    Match ignored[MostMatchesPerPosition];
    while (Finder.Position() < Prefiled) {
        if (!NextHeads(heads)) {
            return;
        }
        Finder.FindAndInsert(heads, ignored);
    }
    bool stopped = false;
    while (!stopped && Finder.Position() < Size) {
        std::uint64_t index = 0;
        if (!MatchTurns.WaitToFill(index)) {
            return;
        }
        FillMatches(Matches[index % Matches.size()], [&](Match* out) {
            if (!NextHeads(heads)) {
                // FillMatches does not look at stopped, so empty heads stand in until it returns;
                // the outer loop ends after that.
                stopped = true;
                heads = {};
            }
            return Finder.FindAndInsert(heads, out);
        });
        MatchTurns.Filled();
    }
}

void MatchStream::TakeNextBlock() {
    if (!Walker.joinable()) {
        Current = &Matches[0];
        FillMatches(*Current, [&](Match* out) { return Finder.FindAndInsert(out); });
    } else {
        if (Current != nullptr) {
            // The last list handed out points into this block, so it goes back to the walker only
            // now.
            MatchTurns.Read();
        }
        std::uint64_t index = 0;
        MatchTurns.WaitToRead(index);
        Current = &Matches[index % Matches.size()];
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
    // Each position is stepped through, since only its count tells where the next one's matches
    // begin.
    for (std::size_t i = 0; i < count; ++i) {
        Next();
    }
}

} // namespace Lzma
