/*
 * Finds earlier matches for each window position in two stages. HashNext puts the position into
 * three hash tables and hands back the heads it displaced; FindAndInsert tries the two- and
 * three-byte heads, then gives the four-byte one to Walk, which makes the position the tree's new
 * root while collecting ever longer matches. Each stage keeps its own counter, so both must run
 * once per position, and the heads must arrive in the order they were made. A link of 0 ends a
 * branch.
 */
#include "BinaryTreeFinder.h"

#include "TableBits.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace Lzma {

namespace {

// calloc maps a large block of zero pages that fault in only where touched.
std::unique_ptr<std::uint32_t[], void (*)(void*)> ClearedTable(unsigned bits) {
    void* table = std::calloc(std::size_t{1} << bits, sizeof(std::uint32_t));
    if (table == nullptr) {
        throw std::bad_alloc();
    }
    return {static_cast<std::uint32_t*>(table), std::free};
}

constexpr std::uint32_t HashFactor = 0x9E3779B1u;

} // namespace

BinaryTreeFinder::BinaryTreeFinder(const std::uint8_t* window, std::size_t size,
                                   std::uint32_t maxDistance, unsigned depth, unsigned niceLength)
    : Window(window), Size(size), MaxDistance(std::max(maxDistance, 1u)),
      Depth(std::max(depth, 1u)), NiceLength(std::clamp(niceLength, MinMatch + 1, MaxMatch)),
      Hash2(nullptr, std::free), Hash3(nullptr, std::free), Hash4(nullptr, std::free) {
    const std::uint64_t reach = std::min<std::uint64_t>(size, maxDistance);
    // About one four-byte head for every two positions the reach holds.
    const unsigned reachBits = BitsFor(std::max<std::uint64_t>(reach, 2));
    const unsigned bits4 = std::clamp(reachBits - 1, 8u, 24u);
    const unsigned bits3 = std::clamp(reachBits - 2, 8u, 16u);
    const unsigned bits2 = std::clamp(reachBits, 8u, 10u);
    // A hash is the top bits of a 32-bit product: with 10 bits the shift is 22, which leaves 0 to
    // 1023, all within the table.
    Hash2Shift = 32 - bits2;
    Hash3Shift = 32 - bits3;
    Hash4Shift = 32 - bits4;
    Hash2 = ClearedTable(bits2);
    Hash3 = ClearedTable(bits3);
    Hash4 = ClearedTable(bits4);
    // A child is read only for a position filed since, so the tree needs
    // no clearing.
    Cyclic = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(std::min<std::uint64_t>(size, std::uint64_t{MaxDistance} + 1), 1));
    // With a MaxDistance of 4 in a longer window the ring has 5 slots, so filing a position never
    // overwrites one still in reach.
    Tree.reset(new std::uint32_t[2 * std::size_t{Cyclic}]);
}

Heads BinaryTreeFinder::HashNext() {
    const std::size_t position = HashAt++;
    // The last three positions have no four bytes to hash: they get empty heads and go unfiled,
    // but HashAt has still moved on, as Next does in FindAndInsert.
    if (Size - position < HashedBytes) {
        return {};
    }
    const std::uint32_t word = Read32(Window + position);
    const std::uint32_t h2 = ((word & 0xFFFFu) * HashFactor) >> Hash2Shift;
    const std::uint32_t h3 = ((word & 0xFFFFFFu) * HashFactor) >> Hash3Shift;
    const std::uint32_t h4 = (word * HashFactor) >> Hash4Shift;
    const Heads heads{Hash2[h2], Hash3[h3], Hash4[h4]};
    const auto filed = static_cast<std::uint32_t>(position + 1);
    Hash2[h2] = filed;
    Hash3[h3] = filed;
    Hash4[h4] = filed;
    return heads;
}

unsigned BinaryTreeFinder::FindAndInsert(Match* out) {
    return FindAndInsert(HashNext(), out);
}

unsigned BinaryTreeFinder::FindAndInsert(const Heads& heads, Match* out) {
    const std::size_t position = Next++;
    const std::uint32_t cyclic = CyclicPosition;
    CyclicPosition = CyclicPosition + 1 == Cyclic ? 0 : CyclicPosition + 1;
    const std::size_t available = Size - position;
    if (available < HashedBytes) {
        return 0;
    }
    const std::uint8_t* here = Window + position;
    const auto filed = static_cast<std::uint32_t>(position + 1);
    const std::uint32_t candidate2 = heads.Of2;
    const std::uint32_t candidate3 = heads.Of3;
    const std::uint32_t candidate4 = heads.Of4;
    const auto limit = static_cast<std::uint32_t>(std::min<std::size_t>(available, NiceLength));

    unsigned count = 0;
    std::uint32_t best = 1;
    std::uint32_t distance2 = 0;
    if (candidate2 != 0) {
        // Both values are one up, so the offsets cancel: position 10 is filed as 11, and a head of
        // 8 means position 7, which is 3 back.
        distance2 = filed - candidate2;
        const std::uint8_t* there = here - distance2;
        // Different byte pairs can share a slot, so the bytes themselves must be compared.
        if (distance2 <= MaxDistance && there[0] == here[0] && there[1] == here[1]) {
            best = CommonLength(there, here, limit);
            out[count++] = {best, distance2};
        }
    }
    if (candidate3 != 0) {
        const std::uint32_t distance3 = filed - candidate3;
        const std::uint8_t* there = here - distance3;
        if (distance3 != distance2 && distance3 <= MaxDistance && there[0] == here[0] &&
            there[1] == here[1] && there[2] == here[2]) {
            const std::uint32_t length = CommonLength(there, here, limit);
            if (length > best) {
                best = length;
                out[count++] = {best, distance3};
            }
        }
    }
    return count + Walk(candidate4, position, cyclic, limit, best, out + count);
}

unsigned BinaryTreeFinder::Walk(std::uint32_t candidate, std::size_t position, std::uint32_t cyclic,
                                std::uint32_t limit, std::uint32_t best, Match* out) {
    const std::uint8_t* here = Window + position;
    // Where the next lesser and the next greater position will hang: the
    // new position becomes the root, and the walk splits the old tree
    // between its two sides.
    std::uint32_t* lesser = &Tree[2 * std::size_t{cyclic}];
    std::uint32_t* greater = lesser + 1;
    std::uint32_t lesserLength = 0;
    std::uint32_t greaterLength = 0;
    unsigned count = 0;
    for (unsigned visits = Depth;; --visits) {
        const auto distance = static_cast<std::uint32_t>(position + 1 - candidate);
        // Nodes further down are older, so one beyond MaxDistance rules out all below it. Zeroing
        // both open links cuts off whatever was not visited; later walks cannot find it.
        if (candidate == 0 || visits == 0 || distance > MaxDistance) {
            *lesser = 0;
            *greater = 0;
            return count;
        }
        // In a ring of 5, going 3 back from slot 1 wraps round to slot 3.
        const std::uint32_t slot =
            cyclic >= distance ? cyclic - distance : cyclic - distance + Cyclic;
        std::uint32_t* children = &Tree[2 * std::size_t{slot}];
        const std::uint8_t* there = here - distance;
        // Both sides' bounds share their common length with the position.
        std::uint32_t length = std::min(lesserLength, greaterLength);
        if (there[length] == here[length]) {
            length += CommonLength(there + length, here + length, limit - length);
            if (length > best) {
                best = length;
                out[count++] = {length, distance};
            }
            // Equality up to the limit leaves no byte to order the two by, so the new position
            // takes over the node's children and the older, more distant one drops out of the
            // tree.
            if (length == limit) {
                *lesser = children[0];
                *greater = children[1];
                return count;
            }
        }
        // With "abcx" here and "abcd" there, 3 bytes agree and d is below x: the node and its
        // lesser subtree go to the lesser side. Its greater child may still hold positions for
        // either side, so the walk goes on there, and that link becomes the next place to hang a
        // lesser node.
        if (there[length] < here[length]) {
            *lesser = candidate;
            lesser = &children[1];
            candidate = *lesser;
            lesserLength = length;
        } else {
            *greater = candidate;
            greater = &children[0];
            candidate = *greater;
            greaterLength = length;
        }
    }
}

} // namespace Lzma
