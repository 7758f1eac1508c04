#pragma once

#include "RangeEncoder.h"

#include <cstdint>

// What coding a bit costs, in sixteenths of a bit, from the probability the
// model gives it: -log2 of the bit's chance. The optimal parse adds these up
// to compare the paths through a stretch of input.
namespace Lzma {

constexpr int PriceShift = 4;
constexpr std::uint32_t OneBitPrice = 1u << PriceShift;
constexpr int PriceTableBits = 7;

struct PriceTable {
    std::uint32_t OfZero[1 << PriceTableBits];
};

// The prices of a zero at each of the table's steps of probability.
const PriceTable& BitPrices();

inline std::uint32_t BitPrice(const PriceTable& table, Probability probability, unsigned bit) {
    const std::uint32_t chance = bit != 0 ? (1u << ProbabilityBits) - probability : probability;
    return table.OfZero[chance >> (ProbabilityBits - PriceTableBits)];
}

inline std::uint32_t TreePrice(const PriceTable& table, const Probability* tree, int bits,
                               std::uint32_t value) {
    std::uint32_t price = 0;
    std::uint32_t node = 1;
    for (int shift = bits - 1; shift >= 0; --shift) {
        const unsigned bit = (value >> shift) & 1u;
        price += BitPrice(table, tree[node], bit);
        node = (node << 1) | bit;
    }
    return price;
}

inline std::uint32_t ReverseTreePrice(const PriceTable& table, const Probability* tree, int bits,
                                      std::uint32_t value) {
    std::uint32_t price = 0;
    std::uint32_t node = 1;
    for (int i = 0; i < bits; ++i) {
        const unsigned bit = value & 1u;
        value >>= 1;
        price += BitPrice(table, tree[node], bit);
        node = (node << 1) | bit;
    }
    return price;
}

} // namespace Lzma
