#include "LzmaTestInputs.h"

#include "ArchiverSupport.h"

#include <algorithm>
#include <lzma.h>
#include <random>

namespace {

constexpr std::size_t KiB = 1 << 10;

} // namespace

Bytes AsBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Random(std::size_t size, unsigned seed) {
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
