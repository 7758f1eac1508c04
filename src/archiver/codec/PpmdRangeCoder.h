#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// The range coder 7z puts under PPMd: 32-bit range, carries propagated
// through a cached byte, normalised a byte at a time below 2^24. Frequencies
// are coded against a total; binary contexts against a total of 2^14.
constexpr std::uint32_t PpmdRangeTop = 1u << 24;
constexpr unsigned PpmdBinaryTotalBits = 14;

// Takes the packed bytes as they are produced, a block at a time.
using PackedBytesSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

class PpmdRangeEncoder {
public:
    explicit PpmdRangeEncoder(const PackedBytesSink& sink) : Sink(sink) {}

    void Encode(std::uint32_t start, std::uint32_t size, std::uint32_t total) {
        Range /= total;
        Low += std::uint64_t{start} * Range;
        Range *= size;
        Normalize();
    }
    void EncodeBinaryZero(std::uint32_t zeroSize) {
        Range = (Range >> PpmdBinaryTotalBits) * zeroSize;
        Normalize();
    }
    void EncodeBinaryOne(std::uint32_t zeroSize) {
        const std::uint32_t bound = (Range >> PpmdBinaryTotalBits) * zeroSize;
        Low += bound;
        Range -= bound;
        Normalize();
    }
    // Pushes out the last bytes of the code and hands over what is buffered.
    void Finish() {
        for (int i = 0; i < 5; ++i) {
            ShiftLow();
        }
        Drain();
    }
    // Hands over the bytes buffered so far; later carries cannot reach them.
    void Flush() { Drain(); }
    std::uint64_t BytesWritten() const { return Drained + Used; }

private:
    void Normalize() {
        while (Range < PpmdRangeTop) {
            Range <<= 8;
            ShiftLow();
        }
    }
    void ShiftLow() {
        if (static_cast<std::uint32_t>(Low) < 0xFF000000u || (Low >> 32) != 0) {
            const auto carry = static_cast<std::uint8_t>(Low >> 32);
            std::uint8_t pending = Cache;
            do {
                Put(static_cast<std::uint8_t>(pending + carry));
                pending = 0xFF;
            } while (--CacheSize != 0);
            Cache = static_cast<std::uint8_t>(static_cast<std::uint32_t>(Low) >> 24);
        }
        ++CacheSize;
        Low = (Low & 0x00FFFFFFu) << 8;
    }
    void Put(std::uint8_t byte) {
        Buffer[Used++] = byte;
        if (Used == sizeof Buffer) {
            Drain();
        }
    }
    void Drain() {
        if (Used > 0) {
            Sink(Buffer, Used);
            Drained += Used;
            Used = 0;
        }
    }

    const PackedBytesSink& Sink;
    std::uint64_t Low = 0;
    std::uint32_t Range = 0xFFFFFFFFu;
    std::uint8_t Cache = 0;
    std::uint64_t CacheSize = 1;
    std::uint8_t Buffer[1 << 16];
    std::size_t Used = 0;
    std::uint64_t Drained = 0;
};

// Gives the packed bytes to the decoder; past the end it gives zeros and
// counts them, so that a short stream ends the decoding as damaged instead
// of reading on.
class PpmdByteInput {
public:
    using Refill = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;
    explicit PpmdByteInput(const Refill& refill) : Fill(refill) {}

    std::uint8_t Next() {
        if (At == End) {
            Load();
            if (At == End) {
                ++Overrun;
                return 0;
            }
        }
        return *At++;
    }
    std::uint64_t BytesPastEnd() const { return Overrun; }

private:
    void Load() {
        const std::size_t got = Fill(Buffer, sizeof Buffer);
        At = Buffer;
        End = Buffer + got;
    }

    const Refill& Fill;
    std::uint8_t Buffer[1 << 16];
    const std::uint8_t* At = Buffer;
    const std::uint8_t* End = Buffer;
    std::uint64_t Overrun = 0;
};

class PpmdRangeDecoder {
public:
    explicit PpmdRangeDecoder(PpmdByteInput& input) : Input(input) {}

    // Reads the code's first five bytes; false where they cannot begin a
    // stream this encoder writes.
    bool Start() {
        if (Input.Next() != 0) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            Code = (Code << 8) | Input.Next();
        }
        return Code != 0xFFFFFFFFu;
    }
    // Scales the range to a total, after which the code's place in it is
    // asked as whether it lies below a count: a multiplication, where the
    // count itself would take a second division, which the next symbol
    // waits for.
    void ScaleTo(std::uint32_t total) { Range /= total; }
    bool Below(std::uint32_t count) const { return Code < std::uint64_t{Range} * count; }
    void Decode(std::uint32_t start, std::uint32_t size) {
        Code -= start * Range;
        Range *= size;
        Normalize();
    }
    // 0 or 1, against the probability of a 0 out of 2^14.
    unsigned DecodeBinary(std::uint32_t zeroSize) {
        const std::uint32_t bound = (Range >> PpmdBinaryTotalBits) * zeroSize;
        unsigned bit = 0;
        if (Code < bound) {
            Range = bound;
        } else {
            Code -= bound;
            Range -= bound;
            bit = 1;
        }
        Normalize();
        return bit;
    }

private:
    void Normalize() {
        while (Range < PpmdRangeTop) {
            Code = (Code << 8) | Input.Next();
            Range <<= 8;
        }
    }

    PpmdByteInput& Input;
    std::uint32_t Code = 0;
    std::uint32_t Range = 0xFFFFFFFFu;
};
