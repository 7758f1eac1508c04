/*
 * Works out how many threads and pieces a stream's check is split into, from its size, the workers
 * and the memory budget.
 */
#include "CheckPieces.h"

#include <algorithm>

CheckPiecePlan PlanCheckPieces(std::uint64_t size, const EncoderBudget& budget,
                               const CheckPieceLimits& limits) {
    CheckPiecePlan plan;
    const std::uint64_t smallest = std::max<std::uint64_t>(limits.SmallestPiece, 1);
    const std::uint64_t worthCutting = std::max<std::uint64_t>(size / smallest, 1);
    const std::uint64_t affordable =
        budget.MemoryBytes / std::max<std::uint64_t>(limits.MemoryPerThread, 1);
    // The smallest of the three limits decides, but one thread is planned even where the memory
    // affords none.
    plan.Threads = static_cast<unsigned>(std::max<std::uint64_t>(
        std::min<std::uint64_t>({std::max(budget.Workers, 1u), affordable, worthCutting}), 1));
    const std::uint64_t wanted = std::min<std::uint64_t>(
        std::uint64_t{plan.Threads} * std::max(limits.PiecesPerThread, 1u), worthCutting);
    const std::uint64_t forced = (size + LargestCheckPiece - 1) / LargestCheckPiece;
    plan.Count = std::max<std::uint64_t>({wanted, forced, 1});
    plan.Span = (size + plan.Count - 1) / plan.Count;
    // Rounding Span up can make the last pieces needless: 5 bytes in 4 pieces give a span of 2,
    // and so 3 pieces. An empty stream keeps Span 0 and one piece.
    if (plan.Span > 0) {
        plan.Count = (size + plan.Span - 1) / plan.Span; // no piece left empty
    }
    return plan;
}
