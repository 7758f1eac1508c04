#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 as zip and 7z store it; start from 0.
std::uint32_t UpdateCrc32(std::uint32_t crc, const void* data, std::size_t size);

// The CRC-32 of two pieces one after the other, from the CRC-32 of each and
// the length of the second, which may be any 64-bit size on every platform.
std::uint32_t CombineCrc32(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize);
