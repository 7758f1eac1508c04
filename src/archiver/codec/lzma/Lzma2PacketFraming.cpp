/*
 * Writes the two kinds of LZMA2 packet, a header and then the bytes. PacketsOf picks one kind for
 * each stretch the encoder has coded, and the flags passed from call to call carry what the next
 * header must still announce.
 */
#include "Lzma2PacketFraming.h"

#include "LzmaModel.h"

#include <algorithm>

namespace {

constexpr std::size_t StoredPacketMax = std::size_t{1} << 16;

constexpr std::uint8_t StoredAfterDictionaryReset = 0x01;
constexpr std::uint8_t Stored = 0x02;
constexpr std::uint8_t Packed = 0x80;
constexpr std::uint8_t PackedStateReset = 0xA0;
constexpr std::uint8_t PackedNewProperties = 0xC0;
constexpr std::uint8_t PackedDictionaryReset = 0xE0;

} // namespace

void AppendStored(Bytes& out, const std::uint8_t* data, std::size_t size, PacketFlags& flags) {
    for (std::size_t at = 0; at < size; at += StoredPacketMax) {
        const std::size_t length = std::min(StoredPacketMax, size - at);
        out.push_back(flags.DictionaryReset ? StoredAfterDictionaryReset : Stored);
        // Sizes are written less one, high byte first: 70000 bytes become packets of 65536 (FF FF)
        // and 4464 (11 6F).
        out.push_back(static_cast<std::uint8_t>((length - 1) >> 8));
        out.push_back(static_cast<std::uint8_t>(length - 1));
        out.insert(out.end(), data + at, data + at + length);
        // NeedsProperties stays as it was, since a stored packet carries no properties: the first
        // packed one after it must still bring them.
        flags.DictionaryReset = false;
    }
    // The model went on over bytes the decoder never coded.
    flags.NeedsStateReset = true;
}

void AppendPacked(Bytes& out, const std::uint8_t* packet, std::size_t packedSize,
                  std::size_t unpackedSize, PacketFlags& flags) {
    std::uint8_t control = Packed;
    // The strongest need is tested first, because each control also does what the weaker ones
    // below it do.
    if (flags.DictionaryReset) {
        control = PackedDictionaryReset;
    } else if (flags.NeedsProperties) {
        control = PackedNewProperties;
    } else if (flags.NeedsStateReset) {
        control = PackedStateReset;
    }
    const std::size_t unpacked = unpackedSize - 1;
    const std::size_t packed = packedSize - 1;
    // The top five of the size's 21 bits share the control byte: 2 MiB less one is 1F FF FF, which
    // turns 80 into 9F.
    out.push_back(static_cast<std::uint8_t>(control | (unpacked >> 16)));
    out.push_back(static_cast<std::uint8_t>(unpacked >> 8));
    out.push_back(static_cast<std::uint8_t>(unpacked));
    out.push_back(static_cast<std::uint8_t>(packed >> 8));
    out.push_back(static_cast<std::uint8_t>(packed));
    if (control >= PackedNewProperties) {
        out.push_back(Lzma::PropertiesByte);
    }
    out.insert(out.end(), packet, packet + packedSize);
    flags = {false, false, false};
}
