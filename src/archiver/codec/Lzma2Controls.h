#pragma once

#include <cstdint>

// The control bytes that start LZMA2's packets, as the decoders that read
// a stream packet by packet tell them apart: a stored packet, with or
// without a dictionary reset, and an LZMA packet from the lowest of the
// values that reset its state, set new properties or reset the dictionary.
constexpr std::uint8_t EndMarker = 0x00;
constexpr std::uint8_t StoredResettingDictionary = 0x01;
constexpr std::uint8_t Stored = 0x02;
constexpr std::uint8_t LzmaResettingState = 0xA0;
constexpr std::uint8_t LzmaWithProperties = 0xC0;
constexpr std::uint8_t LzmaResettingDictionary = 0xE0;
