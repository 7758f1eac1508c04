#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 as zip and 7z store it; start from 0.
std::uint32_t UpdateCrc32(std::uint32_t crc, const void* data, std::size_t size);
