#include "OneLineText.h"

#include <algorithm>

namespace {

// The length of the valid UTF-8 sequence at the front of text, or 0 when its
// first byte does not start one.
std::size_t ValidSequenceLength(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t point = 0;
    char32_t least = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        point = lead & 0x1fu;
        least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        point = lead & 0x0fu;
        least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        point = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0u) != 0x80) {
            return 0;
        }
        point = (point << 6) | (byte(i) & 0x3fu);
    }
    const bool surrogate = point >= 0xd800 && point <= 0xdfff;
    if (point < least || point > 0x10ffff || surrogate) {
        return 0;
    }
    return length;
}

bool ShownAsControl(std::string_view sequence) {
    const auto first = static_cast<unsigned char>(sequence[0]);
    const auto second = static_cast<unsigned char>(sequence[1]);
    if (first == 0xc2 && second < 0xa0) {
        return true; // U+0080 to U+009F
    }
    return sequence.size() == 3 && first == 0xe2 && second == 0x80 &&
           (static_cast<unsigned char>(sequence[2]) == 0xa8 ||
            static_cast<unsigned char>(sequence[2]) == 0xa9);
}

void AppendHexEscape(std::string& out, unsigned char byte) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0fu];
}

// How many bytes at the front of text are written as they are (a plain
// byte or a whole valid sequence), or 0 when its first byte is escaped.
std::size_t KeptLength(std::string_view text) {
    const auto first = static_cast<unsigned char>(text[0]);
    if (first < 0x80) {
        return first < 0x20 || first == 0x7f ? 0 : 1;
    }
    const std::size_t length = ValidSequenceLength(text);
    return length != 0 && ShownAsControl(text.substr(0, length)) ? 0 : length;
}

} // namespace

std::string ControlsEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t escapedUntil = 0; // bytes of a control sequence still to escape
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (i < escapedUntil) {
            AppendHexEscape(out, byte);
            ++i;
            continue;
        }
        const std::size_t kept = KeptLength(text.substr(i));
        if (kept != 0) {
            out.append(text.substr(i, kept));
            i += kept;
            continue;
        }
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\r') {
            out += "\\r";
        } else {
            // A control that is valid UTF-8 is escaped whole, so that none
            // of its bytes is mistaken for the start of another sequence.
            escapedUntil = i + std::max<std::size_t>(1, ValidSequenceLength(text.substr(i)));
            AppendHexEscape(out, byte);
        }
        ++i;
    }
    return out;
}
