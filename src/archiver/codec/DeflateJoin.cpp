#include "DeflateJoin.h"

#include <array>
#include <stdexcept>

namespace {

constexpr int MaxCodeBits = 15;

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}

    std::uint32_t Bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value |= static_cast<std::uint32_t>(Bit()) << i;
        }
        return value;
    }

    int Bit() {
        if ((Position >> 3) >= Size) {
            throw std::runtime_error("deflate stream ends early");
        }
        const int bit = (Data[Position >> 3] >> (Position & 7)) & 1;
        ++Position;
        return bit;
    }

    void AlignToByte() { Position = (Position + 7) & ~std::uint64_t{7}; }
    void SkipBytes(std::uint64_t count) { Position += 8 * count; }
    std::uint64_t Where() const { return Position; }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::uint64_t Position = 0;
};

// A canonical Huffman code: how many codes each length has, and the symbols
// in code order.
class HuffmanCode {
public:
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
    }

    int Decode(BitReader& in) const {
        int code = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length <= MaxCodeBits; ++length) {
            code |= in.Bit();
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
    std::array<int, MaxCodeBits + 1> Count{};
    std::array<std::uint16_t, 320> Symbol{};
};

constexpr std::uint8_t LengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t DistanceExtraBits[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void SkipCodes(BitReader& in, const HuffmanCode& literals, const HuffmanCode& distances) {
    for (;;) {
        const int symbol = literals.Decode(in);
        if (symbol < 256) {
            continue;
        }
        if (symbol == 256) {
            return;
        }
        if (symbol > 285) {
            throw std::runtime_error("bad deflate length");
        }
        in.Bits(LengthExtraBits[symbol - 257]);
        const int distance = distances.Decode(in);
        if (distance >= 30) {
            throw std::runtime_error("bad deflate distance");
        }
        in.Bits(DistanceExtraBits[distance]);
    }
}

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
    SkipCodes(in, HuffmanCode(lengths, literalCount),
              HuffmanCode(lengths + literalCount, distanceCount));
}

} // namespace

DeflateBlocks FindDeflateBlocks(const std::uint8_t* data, std::size_t size) {
    BitReader in(data, size);
    for (;;) {
        const std::uint64_t start = in.Where();
        const bool final = in.Bit() != 0;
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
        if (final) {
            return {start, in.Where()};
        }
    }
}

void MakeDeflateContinuable(std::vector<std::uint8_t>& stream) {
    const DeflateBlocks blocks = FindDeflateBlocks(stream.data(), stream.size());
    stream[blocks.FinalBlockStart >> 3] &=
        static_cast<std::uint8_t>(~(1u << (blocks.FinalBlockStart & 7)));
    // An empty stored block: three zero header bits, zeros to the byte
    // boundary, then length 0 and its complement.
    const std::uint64_t headerEnd = blocks.End + 3;
    stream.resize(static_cast<std::size_t>((headerEnd + 7) >> 3), 0);
    if (blocks.End & 7) {
        stream[blocks.End >> 3] &= static_cast<std::uint8_t>((1u << (blocks.End & 7)) - 1);
    }
    for (std::size_t i = static_cast<std::size_t>((blocks.End + 7) >> 3); i < stream.size(); ++i) {
        stream[i] = 0;
    }
    stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
}
