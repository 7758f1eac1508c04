/*
 * Finds where the last block of a deflate stream begins and ends, then edits the stream so that
 * more blocks can follow it. Blocks have no length field, so the only way to the end is to decode
 * every Huffman symbol in turn, though nothing is written out. A bit reader feeds the code tables,
 * the block skippers move it from one block to the next, and its position gives the two offsets
 * that the edit needs.
 */
#include "DeflateJoin.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

constexpr int MaxCodeBits = 15;
// Codes this short are read with one table look-up, longer ones bit by bit.
constexpr int FastBits = 10;

// Reads bits from the least significant end, as deflate packs them, through
// a 64-bit buffer.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}

    std::uint32_t Bits(int count) {
        const std::uint32_t value = Peek(count);
        Drop(count);
        return value;
    }

    // The next `count` bits (at most 32); past the end they read as zeros,
    // which Drop then refuses to take.
    std::uint32_t Peek(int count) {
        // Leaves at least 57 bits held unless the data has run out, which covers the largest count
        // allowed.
        while (Held <= 56 && Next < Size) {
            Buffer |= std::uint64_t{Data[Next++]} << Held;
            Held += 8;
        }
        return static_cast<std::uint32_t>(Buffer & ((std::uint64_t{1} << count) - 1));
    }

    void Drop(int count) {
        if (count > Held) {
            throw std::runtime_error("deflate stream ends early");
        }
        Buffer >>= count;
        Held -= count;
    }

    // Bytes are loaded whole, so Held % 8 is just what remains of the byte being read.
    void AlignToByte() { Drop(Held % 8); }

    // Needs a byte boundary, or the division by 8 below would lose bits. Bytes already in the
    // buffer are dropped first, and only the rest moves Next. Its caller has just taken 16 bits,
    // so at most 48 are held and Drop never shifts by the full 64, which would be undefined.
    void SkipBytes(std::uint64_t count) {
        const int buffered =
            std::min<int>(Held, static_cast<int>(std::min<std::uint64_t>(count * 8, 64)));
        Drop(buffered);
        count -= static_cast<std::uint64_t>(buffered) / 8;
        if (count > Size - Next) {
            throw std::runtime_error("deflate stream ends early");
        }
        Next += static_cast<std::size_t>(count);
    }

    // Subtracting the held bits makes this independent of read-ahead: with 8 bytes loaded and 3
    // bits taken it is 64 - 61 = 3.
    std::uint64_t Where() const {
        return std::uint64_t{Next} * 8 - static_cast<std::uint64_t>(Held);
    }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Next = 0;
    std::uint64_t Buffer = 0;
    int Held = 0; // bits in Buffer
};

// A canonical Huffman code: how many codes each length has, the symbols in
// code order, and a table that gives the symbol and length of every code of
// up to FastBits bits from the next FastBits bits of the stream.
class HuffmanCode {
public:
    // Sorts the symbols by code length, then by value, which is the order in which canonical codes
    // are given out. Then it counts through the codes, doubling at each new length, to fill the
    // fast table. Length 0 means an unused symbol, so its count is cleared.
    HuffmanCode(const std::uint8_t* lengths, int symbols) {
        for (int s = 0; s < symbols; ++s) {
            ++Count[lengths[s]];
        }
        Count[0] = 0;
        std::array<int, MaxCodeBits + 1> offset{};
        for (int length = 1; length < MaxCodeBits; ++length) {
            offset[length + 1] = offset[length] + Count[length];
        }
        for (int s = 0; s < symbols; ++s) {
            if (lengths[s] != 0) {
                Symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
            }
        }
        std::uint32_t code = 0;
        int index = 0;
        for (int length = 1; length <= MaxCodeBits; ++length) {
            for (int i = 0; i < Count[length]; ++i, ++index, ++code) {
                // More codes than the length has room for. Too few are accepted, and Decode throws
                // if it meets a missing one.
                if (code >= (std::uint32_t{1} << length)) {
                    throw std::runtime_error("bad deflate code lengths");
                }
                if (length <= FastBits) {
                    const std::uint16_t entry =
                        static_cast<std::uint16_t>(Symbol[index] << 4 | length);
                    // The stream holds a code's first bit lowest, so the index is the code
                    // reversed, and each setting of the bits above it gets the same entry. The
                    // code 10 of length 2 becomes 01 and fills slots 1, 5, 9 and so on, 256 in
                    // all.
                    for (std::uint32_t at = Reversed(code, length); at < Fast.size();
                         at += std::uint32_t{1} << length) {
                        Fast[at] = entry;
                    }
                }
            }
            code <<= 1;
        }
    }

    // A filled entry has a length of at least 1, so 0 can stand for a miss. Peek takes nothing, so
    // after a miss the slow path starts again at the code's first bit.
    int Decode(BitReader& in) const {
        const std::uint16_t entry = Fast[in.Peek(FastBits)];
        if (entry != 0) {
            in.Drop(entry & 15);
            return entry >> 4;
        }
        // A longer code, or none.
        int code = 0;
        // The first code of the current length, while index counts the symbols with shorter codes.
        // With lengths 1, 2, 2 and the bits 1, 1, code 1 is not below the count of 1, so first
        // becomes 2, code becomes 3, and the result is Symbol[1 + 3 - 2].
        int first = 0;
        int index = 0;
        for (int length = 1; length <= MaxCodeBits; ++length) {
            code |= static_cast<int>(in.Bits(1));
            const int count = Count[length];
            if (code - first < count) {
                return Symbol[index + code - first];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        throw std::runtime_error("bad deflate code");
    }

private:
    static std::uint32_t Reversed(std::uint32_t code, int length) {
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) {
            reversed = reversed << 1 | ((code >> i) & 1);
        }
        return reversed;
    }

    std::array<int, MaxCodeBits + 1> Count{};
    std::array<std::uint16_t, 320> Symbol{};
    // Symbol << 4 | length; 0 where the code is longer or missing.
    std::array<std::uint16_t, 1 << FastBits> Fast{};
};

constexpr std::uint8_t LengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t DistanceExtraBits[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Returns with the reader just after the end-of-block symbol, which is where the next block's
// header starts. Extra bits are read only to move past them.
void SkipCodes(BitReader& in, const HuffmanCode& literals, const HuffmanCode& distances) {
    for (;;) {
        const int symbol = literals.Decode(in);
        if (symbol < 256) {
            continue;
        }
        if (symbol == 256) {
            return;
        }
        // The fixed code has 288 symbols, but 286 and 287 stand for no length and would index past
        // LengthExtraBits.
        if (symbol > 285) {
            throw std::runtime_error("bad deflate length");
        }
        in.Bits(LengthExtraBits[symbol - 257]);
        const int distance = distances.Decode(in);
        // A dynamic block can declare up to 32 distance symbols, two more than DistanceExtraBits
        // has entries for.
        if (distance >= 30) {
            throw std::runtime_error("bad deflate distance");
        }
        in.Bits(DistanceExtraBits[distance]);
    }
}

// All 288 literal symbols take part, since leaving out the last two would change the 9-bit codes
// that are numbered after them. Distance codes 30 and 31 get no symbol, so Decode throws on them.
void SkipFixedBlock(BitReader& in) {
    std::uint8_t lengths[288 + 30];
    for (int s = 0; s < 288; ++s) {
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    }
    for (int s = 0; s < 30; ++s) {
        lengths[288 + s] = 5;
    }
    SkipCodes(in, HuffmanCode(lengths, 288), HuffmanCode(lengths + 288, 30));
}

void SkipDynamicBlock(BitReader& in) {
    static constexpr std::uint8_t Order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
    const int literalCount = static_cast<int>(in.Bits(5)) + 257;
    const int distanceCount = static_cast<int>(in.Bits(5)) + 1;
    const int lengthCodeCount = static_cast<int>(in.Bits(4)) + 4;
    std::uint8_t codeLengths[19] = {};
    // Lengths not sent stay 0, meaning unused. With the smallest count, 4, only symbols 16, 17, 18
    // and 0 can have a code.
    for (int i = 0; i < lengthCodeCount; ++i) {
        codeLengths[Order[i]] = static_cast<std::uint8_t>(in.Bits(3));
    }
    const HuffmanCode lengthCode(codeLengths, 19);

    std::uint8_t lengths[286 + 30] = {};
    int filled = 0;
    while (filled < literalCount + distanceCount) {
        const int symbol = lengthCode.Decode(in);
        if (symbol < 16) {
            lengths[filled++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        int repeat = 0;
        std::uint8_t value = 0;
        if (symbol == 16) {
            if (filled == 0) {
                throw std::runtime_error("bad deflate repeat");
            }
            value = lengths[filled - 1];
            repeat = 3 + static_cast<int>(in.Bits(2));
        } else if (symbol == 17) {
            repeat = 3 + static_cast<int>(in.Bits(3));
        } else {
            repeat = 11 + static_cast<int>(in.Bits(7));
        }
        if (filled + repeat > literalCount + distanceCount) {
            throw std::runtime_error("bad deflate lengths");
        }
        while (repeat-- > 0) {
            lengths[filled++] = value;
        }
    }
    // Both sets of lengths came as one run, so the distance lengths start right after the last
    // literal length.
    SkipCodes(in, HuffmanCode(lengths, literalCount),
              HuffmanCode(lengths + literalCount, distanceCount));
}

} // namespace

DeflateBlocks FindDeflateBlocks(const std::uint8_t* data, std::size_t size) {
    BitReader in(data, size);
    for (;;) {
        // Taken before the header is read, because the final flag to be cleared later is the
        // header's first bit.
        const std::uint64_t start = in.Where();
        const bool final = in.Bits(1) != 0;
        const std::uint32_t type = in.Bits(2);
        if (type == 0) {
            in.AlignToByte();
            const std::uint32_t length = in.Bits(16);
            in.Bits(16);
            in.SkipBytes(length);
        } else if (type == 1) {
            SkipFixedBlock(in);
        } else if (type == 2) {
            SkipDynamicBlock(in);
        } else {
            throw std::runtime_error("bad deflate block type");
        }
        // The only way out besides an exception: data that stops without a final block makes the
        // next header read throw.
        if (final) {
            return {start, in.Where()};
        }
    }
}

// The stream is not touched until the walk has succeeded, so a malformed one is left as it was.
void MakeDeflateContinuable(std::vector<std::uint8_t>& stream) {
    const DeflateBlocks blocks = FindDeflateBlocks(stream.data(), stream.size());
    stream[blocks.FinalBlockStart >> 3] &=
        static_cast<std::uint8_t>(~(1u << (blocks.FinalBlockStart & 7)));
    // An empty stored block: three zero header bits, zeros to the byte
    // boundary, then length 0 and its complement.
    const std::uint64_t headerEnd = blocks.End + 3;
    // Also cuts off whatever lies beyond the new header. If End is 22, the header ends at bit 25
    // and 4 bytes are kept; byte 2 keeps its low 6 bits, byte 3 is cleared, and the 4 length bytes
    // make 8.
    stream.resize(static_cast<std::size_t>((headerEnd + 7) >> 3), 0);
    if (blocks.End & 7) {
        stream[blocks.End >> 3] &= static_cast<std::uint8_t>((1u << (blocks.End & 7)) - 1);
    }
    // resize zeroes only the bytes it adds, so bytes that were already there after End are cleared
    // here.
    for (std::size_t i = static_cast<std::size_t>((blocks.End + 7) >> 3); i < stream.size(); ++i) {
        stream[i] = 0;
    }
    stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
}
