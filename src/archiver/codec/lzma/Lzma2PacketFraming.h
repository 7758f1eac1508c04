#pragma once

#include "Bytes.h"

#include <cstddef>
#include <cstdint>

// LZMA2's packet headers, shared by our encoders: what the next packet has
// to announce, a packet stored as it is, and a packet of range-coded bytes.
constexpr std::size_t UnpackedPacketMax = std::size_t{1} << 21;
constexpr std::size_t PackedPacketMax = std::size_t{1} << 16;

struct PacketFlags {
    bool DictionaryReset;
    bool NeedsProperties = true;
    bool NeedsStateReset = true;
};

void AppendStored(Bytes& out, const std::uint8_t* data, std::size_t size, PacketFlags& flags);
void AppendPacked(Bytes& out, const std::uint8_t* packet, std::size_t packedSize,
                  std::size_t unpackedSize, PacketFlags& flags);
