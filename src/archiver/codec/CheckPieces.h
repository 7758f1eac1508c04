#pragma once

#include "ArchiverOptions.h"

#include <cstdint>

// How the check of one stream is spread over threads, the same for every
// method that can be checked in pieces: the threads the cores and the
// memory budget allow, and pieces of about equal size, each streamed through
// its decoder in blocks, so that a thread holds no more than its share
// however large the piece.
struct CheckPieceLimits {
    std::uint64_t MemoryPerThread = 0; // what one decoding thread holds
    std::uint64_t SmallestPiece = 1;   // smaller pieces gain less than a thread costs
    unsigned PiecesPerThread = 1;      // more even out pieces that decode slower
};

// The span is never larger than this, whatever the cores, so that a huge
// stream is spread over many pieces. A piece ends where the stream can next
// be cut, so it may run past its span; it is streamed all the same.
constexpr std::uint64_t LargestCheckPiece = std::uint64_t{1} << 30;

struct CheckPiecePlan {
    unsigned Threads = 1;    // at least one
    std::uint64_t Count = 1; // at least one
    std::uint64_t Span = 0;  // the size of each piece but the last, which may be smaller
};

// The plan for a stream of `size` bytes (decoded or packed, as the method
// cuts it).
CheckPiecePlan PlanCheckPieces(std::uint64_t size, const EncoderBudget& budget,
                               const CheckPieceLimits& limits);
