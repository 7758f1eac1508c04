#pragma once

#include "Bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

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

// The window's bytes from the encoder's position on as LZMA2 packets, then
// the end marker: each packet as the encoder coded it, or stored where that
// is no smaller. Either of our encoders serves.
template <typename Encoder>
Bytes PacketsOf(Encoder& encoder, const Bytes& window, std::size_t start, bool resetsDictionary) {
    Bytes out;
    out.reserve((window.size() - start) / 2 + 64);
    PacketFlags flags{resetsDictionary};
    while (encoder.Position() < window.size()) {
        const std::size_t from = encoder.Position();
        if (flags.NeedsStateReset) {
            encoder.ResetState();
        }
        const std::size_t packedSize = encoder.EncodePacket(
            std::min(window.size(), from + UnpackedPacketMax), PackedPacketMax);
        const std::size_t unpackedSize = encoder.Position() - from;
        if (packedSize > PackedPacketMax || unpackedSize == 0 || unpackedSize > UnpackedPacketMax) {
            throw std::logic_error("an LZMA2 packet outgrew its bounds");
        }
        // A stored packet's header is three bytes shorter than a packed one.
        if (packedSize + 3 >= unpackedSize) {
            AppendStored(out, window.data() + from, unpackedSize, flags);
        } else {
            AppendPacked(out, encoder.Packet(), packedSize, unpackedSize, flags);
        }
    }
    out.push_back(0x00);
    return out;
}
