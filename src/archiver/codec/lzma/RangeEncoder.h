#pragma once

#include <cstddef>
#include <cstdint>

// LZMA's binary range coder, writing into a buffer its owner sized for the
// longest packet. Probabilities are 11-bit estimates that a bit is 0, each
// moved a thirty-second of the way towards what it just saw.
namespace Lzma {

using Probability = std::uint16_t;

constexpr int ProbabilityBits = 11;
constexpr Probability ProbabilityHalf = 1 << (ProbabilityBits - 1);
constexpr int AdaptShift = 5;

class RangeEncoder {
public:
    explicit RangeEncoder(std::uint8_t* buffer) : Out(buffer) {}

    void Restart() {
        Low = 0;
        Range = 0xFFFFFFFFu;
        Cache = 0;
        CacheSize = 1;
        Written = 0;
    }

    // Without branches on the bit: text's bits are as unpredictable as noise's.
    void EncodeBit(Probability& probability, unsigned bit) {
        const std::uint32_t bound = (Range >> ProbabilityBits) * probability;
        const std::uint32_t mask = 0u - bit;
        Low += bound & mask;
        Range = bound ^ ((bound ^ (Range - bound)) & mask);
        const std::uint32_t up = ((1u << ProbabilityBits) - probability) & ~mask;
        const std::uint32_t down = probability & mask;
        probability =
            static_cast<Probability>(probability + (up >> AdaptShift) - (down >> AdaptShift));
        if (Range < (1u << 24)) {
            Range <<= 8;
            ShiftLow();
        }
    }

    // Bits of equal chance, from the highest of `count` down.
    void EncodeDirect(std::uint32_t value, int count) {
        for (int shift = count - 1; shift >= 0; --shift) {
            Range >>= 1;
            Low += Range & (0u - ((value >> shift) & 1u));
            Normalize();
        }
    }

    // A tree of 2^bits probabilities, the value's highest bit first.
    void EncodeTree(Probability* tree, int bits, std::uint32_t value) {
        std::uint32_t node = 1;
        for (int shift = bits - 1; shift >= 0; --shift) {
            const unsigned bit = (value >> shift) & 1u;
            EncodeBit(tree[node], bit);
            node = (node << 1) | bit;
        }
    }

    // The same tree walked from the value's lowest bit.
    void EncodeReverseTree(Probability* tree, int bits, std::uint32_t value) {
        std::uint32_t node = 1;
        for (int i = 0; i < bits; ++i) {
            const unsigned bit = value & 1u;
            value >>= 1;
            EncodeBit(tree[node], bit);
            node = (node << 1) | bit;
        }
    }

    // What the packet will hold once finished, at most.
    std::size_t PendingSize() const { return Written + CacheSize + 4; }

    // Ends the packet; returns its size.
    std::size_t Finish() {
        for (int i = 0; i < 5; ++i) {
            ShiftLow();
        }
        return Written;
    }

private:
    void Normalize() {
        while (Range < (1u << 24)) {
            Range <<= 8;
            ShiftLow();
        }
    }

    // A carry out of Low can still reach the bytes held back, so a byte
    // leaves only once no carry can change it.
    __attribute__((always_inline)) void ShiftLow() {
        const auto high = static_cast<std::uint32_t>(Low >> 32);
        if (static_cast<std::uint32_t>(Low) < 0xFF000000u || high != 0) {
            std::uint8_t byte = Cache;
            do {
                Out[Written++] = static_cast<std::uint8_t>(byte + high);
                byte = 0xFF;
            } while (--CacheSize != 0);
            Cache = static_cast<std::uint8_t>(Low >> 24);
        }
        ++CacheSize;
        Low = (Low & 0x00FFFFFFu) << 8;
    }

    std::uint8_t* Out;
    std::uint64_t Low = 0;
    std::uint32_t Range = 0xFFFFFFFFu;
    std::uint8_t Cache = 0;
    std::size_t CacheSize = 1;
    std::size_t Written = 0;
};

} // namespace Lzma
