/*
 * Builds repeatable byte inputs for encoder tests and takes finished LZMA2 streams apart in two
 * independent ways. One hands the stream to liblzma and returns the decoded bytes, the other walks
 * the packet headers without decoding any payload. No state is kept between calls, so equal
 * arguments give equal results.
 */
#include "LzmaTestInputs.h"

#include "ArchiverSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <lzma.h>
#include <random>

namespace {

constexpr std::size_t KiB = 1 << 10;

} // namespace

Bytes AsBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Random(std::size_t size, unsigned seed) {
    // The standard fixes mt19937's output, so a seed gives the same bytes with any library.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

Bytes Mixed(std::size_t size) {
    Bytes bytes;
    unsigned seed = 3;
    while (bytes.size() < size) {
        const Bytes text = AsBytes(TextLikeContent(20 * KiB + seed * 37, seed));
        bytes.insert(bytes.end(), text.begin(), text.end());
        const Bytes noise = Random(70 * KiB, seed);
        bytes.insert(bytes.end(), noise.begin(), noise.end());
        const std::size_t back = std::min<std::size_t>(bytes.size(), 3000 + seed);
        // Copied out first, because inserting a vector's own range into itself is undefined.
        const Bytes again(bytes.end() - static_cast<std::ptrdiff_t>(back), bytes.end());
        bytes.insert(bytes.end(), again.begin(), again.end());
        ++seed;
    }
    bytes.resize(size);
    return bytes;
}

std::optional<Bytes> DecodeWithLiblzma(const Bytes& stream, std::uint32_t dictionary,
                                       std::size_t expected) {
    lzma_options_lzma options{};
    options.dict_size = dictionary;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // The spare byte lets a stream that decodes one byte too long show up as a longer result;
    // anything longer runs out of room and returns nothing.
    Bytes out(expected + 1);
    std::size_t inAt = 0;
    std::size_t outAt = 0;
    const lzma_ret status = lzma_raw_buffer_decode(filters, nullptr, stream.data(), &inAt,
                                                   stream.size(), out.data(), &outAt, out.size());
    if (status != LZMA_OK || inAt != stream.size()) {
        return std::nullopt;
    }
    out.resize(outAt);
    return out;
}

std::vector<Lzma2Packet> ReadLzma2Packets(const Bytes& stream) {
    std::vector<Lzma2Packet> packets;
    std::size_t at = 0;
    while (at < stream.size() && stream[at] != 0x00) {
        const std::uint8_t control = stream[at];
        if (control == 0x01 || control == 0x02) {
            // Sizes are stored big-endian, less one: 0x0F 0xFF means 4096.
            const std::size_t size = (std::size_t{stream.at(at + 1)} << 8 | stream.at(at + 2)) + 1;
            packets.push_back({control, size, size});
            at += 3 + size;
        } else if (control >= 0x80) {
            // The control byte's low five bits are the size's top bits: 0xE1 0x00 0x00 means
            // 65537.
            const std::size_t unpacked = (std::size_t{control & 0x1Fu} << 16 |
                                          std::size_t{stream.at(at + 1)} << 8 | stream.at(at + 2)) +
                                         1;
            const std::size_t packed =
                (std::size_t{stream.at(at + 3)} << 8 | stream.at(at + 4)) + 1;
            packets.push_back({control, unpacked, packed});
            // From 0xC0 up the header has a sixth byte, for new properties.
            at += 5 + (control >= 0xC0 ? 1 : 0) + packed;
        } else {
            ADD_FAILURE() << "control byte " << int{control} << " at " << at;
            return packets;
        }
    }
    // Also fails when the marker is missing, as the loop then stops at or past the end.
    EXPECT_EQ(at + 1, stream.size()) << "the end marker ends the stream";
    return packets;
}
