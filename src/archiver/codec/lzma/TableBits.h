#pragma once

#include <cstdint>

namespace Lzma {

// The bits of the smallest power of two that holds `count` entries, which
// sizes the match finders' tables.
inline unsigned BitsFor(std::uint64_t count) {
    unsigned bits = 0;
    while ((std::uint64_t{1} << bits) < count) {
        ++bits;
    }
    return bits;
}

} // namespace Lzma
