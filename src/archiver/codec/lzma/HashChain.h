#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

// The fast modes' match finder: each position is filed under a hash of its
// first four bytes, and the positions of one hash are chained newest first;
// a table of the latest position of each three-byte hash offers short
// matches. A search follows the chain a few links; the tables are sized to
// the dictionary and the input so that they stay in the cache.
namespace Lzma {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "matches are measured word by word");

constexpr unsigned HashedBytes = 4;
// Three-byte matches are looked for only this close.
constexpr std::uint32_t NearReach = 1u << 18;

inline std::uint32_t Read32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline std::uint64_t Read64(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// How many bytes from `a` and `b` agree, up to `limit`.
inline std::uint32_t CommonLength(const std::uint8_t* a, const std::uint8_t* b,
                                  std::uint32_t limit) {
    std::uint32_t length = 0;
    while (length + 8 <= limit) {
        const std::uint64_t difference = Read64(a + length) ^ Read64(b + length);
        if (difference != 0) {
            return length + static_cast<std::uint32_t>(__builtin_ctzll(difference)) / 8;
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length]) {
        ++length;
    }
    return length;
}

struct Match {
    std::uint32_t Length = 0;
    std::uint32_t Distance = 0; // 1 is the byte just before
};

class HashChain {
public:
    // Positions index `window`, which is shorter than 4 GiB less
    // maxDistance; no match reaches further back than maxDistance. `depth`
    // links are followed per search.
    HashChain(const std::uint8_t* window, std::size_t size, std::uint32_t maxDistance,
              unsigned depth);

    // Files the position, which has HashedBytes bytes from it.
    void Insert(std::uint32_t position) {
        const std::uint32_t filed = position + Bias;
        Near[NearHashAt(position)] = filed;
        const std::uint32_t hash = HashAt(position);
        Chain[filed & ChainMask] = Heads[hash];
        Heads[hash] = filed;
    }

    // The longest match (of at least three bytes, four beyond NearReach) of
    // no more than `limit` bytes, found within the depth; it stops at
    // `nice`. Files the position.
    Match FindAndInsert(std::uint32_t position, std::uint32_t limit, std::uint32_t nice) {
        return FindAndInsert(position, limit, nice, Depth);
    }

    // The same, following at most `depth` links.
    Match FindAndInsert(std::uint32_t position, std::uint32_t limit, std::uint32_t nice,
                        unsigned depth) {
        PrefetchAhead(position);
        const std::uint32_t filed = position + Bias;
        const std::uint8_t* here = Window + position;
        const std::uint32_t head = Read32(here);
        Match best;
        best.Length = HashedBytes - 1;
        const std::uint32_t nearHash = NearHashAt(position);
        const std::uint32_t nearDistance = filed - Near[nearHash];
        Near[nearHash] = filed;
        if (nearDistance - 1 < NearLimit && limit >= 3 &&
            ((Read32(here - nearDistance) ^ head) & 0xFFFFFFu) == 0) {
            best.Length = CommonLength(here - nearDistance, here, limit);
            best.Distance = nearDistance;
            if (best.Length >= nice) {
                return best;
            }
        }
        const std::uint32_t hash = HashAt(position);
        std::uint32_t candidate = Heads[hash];
        Chain[filed & ChainMask] = candidate;
        Heads[hash] = filed;
        Match shorter;
        for (unsigned left = depth; left > 0; --left) {
            // An empty slot is 0, further back than any filed position.
            const std::uint32_t distance = filed - candidate;
            if (distance - 1 >= MaxDistance) {
                break;
            }
            const std::uint8_t* there = here - distance;
            if (best.Length < limit && there[best.Length] == here[best.Length] &&
                Read32(there) == head) {
                const std::uint32_t length = CommonLength(there, here, limit);
                if (length > best.Length) {
                    shorter = best;
                    best.Length = length;
                    best.Distance = distance;
                    if (length >= nice) {
                        break;
                    }
                }
            }
            candidate = Chain[candidate & ChainMask];
        }
        if (best.Distance == 0) {
            best.Length = 0;
        }
        // One byte shorter but far closer codes in fewer bits.
        if (shorter.Distance != 0 && shorter.Length + 1 == best.Length &&
            (best.Distance >> 7) > shorter.Distance) {
            return shorter;
        }
        return best;
    }

private:
    // A search waits on memory, link by link. The next position's head and
    // the one after's slot are fetched while this position is searched and
    // its symbol coded, so that the next search starts from the cache.
    void PrefetchAhead(std::uint32_t position) const {
        if (position + 2 + HashedBytes > Size) {
            return;
        }
        __builtin_prefetch(&Heads[HashAt(position + 2)]);
        const std::uint32_t next = Heads[HashAt(position + 1)];
        if (next >= Bias) {
            __builtin_prefetch(&Chain[next & ChainMask]);
            __builtin_prefetch(Window + (next - Bias));
        }
    }

    std::uint32_t NearHashAt(std::uint32_t position) const {
        return ((Read32(Window + position) & 0xFFFFFFu) * 0x9E3779B1u) >> NearShift;
    }

    std::uint32_t HashAt(std::uint32_t position) const {
        return (Read32(Window + position) * 0x9E3779B1u) >> HashShift;
    }

    const std::uint8_t* Window;
    std::size_t Size;
    std::uint32_t MaxDistance;
    std::uint32_t NearLimit; // no further than the dictionary either
    unsigned Depth;
    unsigned HashShift = 0;
    std::uint32_t ChainMask = 0;
    // Filed positions are offset by more than the furthest reach, so that
    // a table's zero is never within reach.
    std::uint32_t Bias;
    unsigned NearShift = 0;
    std::unique_ptr<std::uint32_t[]> Near;
    std::unique_ptr<std::uint32_t[]> Heads;
    std::unique_ptr<std::uint32_t[]> Chain;
};

} // namespace Lzma
