/*
 * Splits x86 code into a main stream and two address streams, with a range-coded bit for each
 * candidate opcode. Convert walks a block, moves an address out where its target qualifies and
 * leaves an unfinished instruction to the next call; Finish passes on the rest and flushes the
 * coder. Previous, At and the coder's state run on between calls, so blocks must come in order and
 * Finish last. EncodeDecision narrows Low and Range, and ShiftLow moves settled bytes to
 * DecisionStream.
 */
#include "Bcj2Encoder.h"

#include <algorithm>

namespace {

constexpr int ProbabilityBits = 11;
constexpr int AdaptShift = 5;
constexpr std::uint32_t TopOfRange = 1u << 24;
// Where the file's size is unknown: targets within 16 MiB either way.
constexpr std::uint32_t UnknownSizeReach = 1u << 24;
constexpr std::uint64_t UnknownSize = UINT64_MAX;

void AppendBigEndian(Bytes& stream, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        stream.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

} // namespace

Bcj2Encoder::Bcj2Encoder(std::uint64_t fileSize) : TargetLimit(fileSize) {
    std::fill(std::begin(Probabilities), std::end(Probabilities),
              static_cast<std::uint16_t>(1u << (ProbabilityBits - 1)));
}

// A carry out of Low can still reach the bytes held back, so a byte leaves
// only once no carry can change it.
void Bcj2Encoder::ShiftLow() {
    const auto carry = static_cast<std::uint32_t>(Low >> 32);
    // CacheSize counts Cache and the 0xFF bytes held behind it: on a carry, 0x12 and two of them
    // leave as 0x13 0x00 0x00.
    if (static_cast<std::uint32_t>(Low) < 0xFF000000u || carry != 0) {
        std::uint8_t byte = Cache;
        do {
            DecisionStream.push_back(static_cast<std::uint8_t>(byte + carry));
            byte = 0xFF;
        } while (--CacheSize != 0);
        Cache = static_cast<std::uint8_t>(Low >> 24);
    }
    ++CacheSize;
    Low = (Low & 0x00FFFFFFu) << 8;
}

void Bcj2Encoder::EncodeDecision(std::size_t context, unsigned bit) {
    std::uint16_t& probability = Probabilities[context];
    // From the starting 1024, a 0 raises probability to 1056 and a 1 lowers it to 992. The shift
    // stops it at 2017 and 31, so bound never reaches 0 or Range.
    const std::uint32_t bound = (Range >> ProbabilityBits) * probability;
    if (bit == 0) {
        Range = bound;
        probability = static_cast<std::uint16_t>(
            probability + (((1u << ProbabilityBits) - probability) >> AdaptShift));
    } else {
        Low += bound;
        Range -= bound;
        probability = static_cast<std::uint16_t>(probability - (probability >> AdaptShift));
    }
    while (Range < TopOfRange) {
        Range <<= 8;
        ShiftLow();
    }
}

std::size_t Bcj2Encoder::Convert(const std::uint8_t* data, std::size_t size, Bytes& main) {
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t byte = data[i];
        if (!Bcj2::IsCandidate(Previous, byte)) {
            main.push_back(byte);
            Previous = byte;
            ++i;
            continue;
        }
        // Nothing of the opcode is stored yet, so the next call meets it again with the same
        // Previous.
        if (size - i < 5) {
            break;
        }
        main.push_back(byte);
        std::uint32_t relative = 0;
        for (int k = 3; k >= 0; --k) {
            relative = (relative << 8) | data[i + 1 + static_cast<std::size_t>(k)];
        }
        // Addresses count from the end of the instruction, in 32 bits.
        const std::uint32_t absolute = relative + static_cast<std::uint32_t>(At + i + 5);
        // The sum wraps at 32 bits, so one comparison covers both directions: -16 (0xFFFFFFF0)
        // becomes 0x00FFFFF0 and passes.
        const bool convert = TargetLimit == UnknownSize
                                 ? relative + UnknownSizeReach < 2 * UnknownSizeReach
                                 : absolute < TargetLimit;
        EncodeDecision(Bcj2::ContextOf(Previous, byte), convert ? 1 : 0);
        // The opcode is already in main; the bytes after it are scanned like any others and may be
        // candidates themselves.
        if (!convert) {
            Previous = byte;
            ++i;
            continue;
        }
        AppendBigEndian(byte == 0xE8 ? CallStream : JumpStream, absolute);
        Previous = data[i + 4];
        i += 5;
    }
    At += i;
    return i;
}

void Bcj2Encoder::Finish(const std::uint8_t* data, std::size_t size, Bytes& main) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        main.push_back(byte);
        if (Bcj2::IsCandidate(Previous, byte)) {
            EncodeDecision(Bcj2::ContextOf(Previous, byte), 0);
        }
        Previous = byte;
    }
    At += size;
    // Five shifts push out Cache and then the four bytes of Low.
    for (int i = 0; i < 5; ++i) {
        ShiftLow();
    }
}
