#pragma once

#include "Bytes.h"

#include <cstdint>

// As Lzma2PacketsOf, with the optimal parse of levels 4-9: the LZMA2
// packets, then the end marker, of window[start, end).
Bytes Lzma2OptimalPacketsOf(const Bytes& window, std::size_t start, bool resetsDictionary,
                            std::uint32_t dictionary, int level);
// The same with the finder's thread chosen by the caller (for measuring).
Bytes Lzma2OptimalPacketsOf(const Bytes& window, std::size_t start, bool resetsDictionary,
                            std::uint32_t dictionary, int level, bool finderThread);

// From this many bytes to encode on, the match finder runs on a thread of
// its own: below, starting one costs about what it saves.
constexpr std::size_t FinderThreadFrom = std::size_t{16} << 10;
