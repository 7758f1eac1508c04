#pragma once

#include "Bytes.h"

#include <cstdint>

// The LZMA2 packets, then the end marker, of window[start, end): the bytes
// before start are what the decoder holds already. The first packet resets
// the dictionary when asked, or the state otherwise.
Bytes Lzma2PacketsOf(const Bytes& window, std::size_t start, bool resetsDictionary,
                     std::uint32_t dictionary, int level);
