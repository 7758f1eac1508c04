/*
 * Turns the bytes of a file name into UTF-16 code units without losing any of them. The loop in
 * SevenZipStoredName asks DecodeUtf8 for one sequence at a time and moves on by its length. A
 * length of 0 makes it escape a single byte and try again at the next one.
 */
#include "SevenZipNames.h"

namespace {

constexpr std::uint16_t EscapedByte = 0xEF00;

// The code point of the valid, shortest-form UTF-8 sequence at `at`, and its
// length; length 0 when the bytes there are no such sequence.
std::uint32_t DecodeUtf8(const std::string& text, std::size_t at, std::size_t& length) {
    length = 0;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    std::size_t extra = 0;
    std::uint32_t code = 0;
    std::uint32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        code = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        code = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        code = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    // `at + extra` is the index of the last byte needed, so a sequence cut off by the end of the
    // text is refused before it is read.
    if (at + extra >= text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool escapeLike = code >= EscapedByte + 0x80 && code <= EscapedByte + 0xFF;
    // The lead byte alone does not rule out every long form: E0 80 80 gives 0, below the 0x800
    // that three bytes must reach.
    if (code < smallest || code > 0x10FFFF || surrogate || escapeLike) {
        return 0;
    }
    length = extra + 1;
    return code;
}

} // namespace

std::vector<std::uint16_t> SevenZipStoredName(const std::string& name) {
    std::vector<std::uint16_t> units;
    std::size_t at = 0;
    while (at < name.size()) {
        std::size_t length = 0;
        const std::uint32_t code = DecodeUtf8(name, at, length);
        if (length == 0) {
            units.push_back(
                static_cast<std::uint16_t>(EscapedByte + static_cast<unsigned char>(name[at])));
            ++at;
            continue;
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits give 0xD83D, the
            // lower ten 0xDE00.
            units.push_back(static_cast<std::uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(code));
        }
        at += length;
    }
    return units;
}
