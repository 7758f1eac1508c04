#include "HashChain.h"

#include "TableBits.h"

#include <algorithm>

namespace Lzma {

HashChain::HashChain(const std::uint8_t* window, std::size_t size, std::uint32_t maxDistance,
                     unsigned depth)
    : Window(window), Size(size), MaxDistance(maxDistance),
      NearLimit(std::min(NearReach, maxDistance)), Depth(std::max(depth, 1u)),
      Bias(std::max(maxDistance, NearReach) + 1) {
    // About one head for every four positions the dictionary holds, and no
    // more than a megabyte of them: fewer would crowd a larger dictionary's
    // chains with positions of other bytes.
    const std::uint64_t reach = std::min<std::uint64_t>(size, maxDistance);
    const unsigned hashBits = std::clamp(BitsFor(reach) - std::min(BitsFor(reach), 2u), 10u, 18u);
    HashShift = 32 - hashBits;
    const unsigned nearBits = std::min(hashBits, 14u);
    NearShift = 32 - nearBits;
    Near = std::make_unique<std::uint32_t[]>(std::size_t{1} << nearBits);

    Heads = std::make_unique<std::uint32_t[]>(std::size_t{1} << hashBits);

    // A link is read only for a position filed since, so the chain needs no
    // clearing: it is at least one longer than the furthest reach. A reach
    // of a power of two gives up its last byte rather than double the
    // chain's memory.
    const unsigned chainBits = BitsFor(std::min<std::uint64_t>(size, maxDistance));
    ChainMask = (std::uint32_t{1} << chainBits) - 1;
    MaxDistance = std::min(MaxDistance, ChainMask);
    NearLimit = std::min(NearLimit, MaxDistance);
    Chain.reset(new std::uint32_t[std::size_t{1} << chainBits]);
}

} // namespace Lzma
