/*
 * Runs the fast encoder once, with no history before the data, and returns a copy of its single
 * packet, or nothing when the encoder stopped short of the end.
 */
#include "LzmaStream.h"

#include "LzmaFastEncoder.h"

namespace {

constexpr std::size_t PackedLimit = std::size_t{1} << 16;

} // namespace

std::optional<Bytes> EncodeLzmaStream(const Bytes& data, std::uint32_t dictionary) {
    Lzma::FastEncoder encoder(data.data(), data.size(), 0, dictionary,
                              Lzma::FastSettingsForLevel(3));
    encoder.ResetState();
    const std::size_t packed = encoder.EncodePacket(data.size(), PackedLimit);
    if (encoder.Position() != data.size()) {
        return std::nullopt;
    }
    return Bytes(encoder.Packet(), encoder.Packet() + packed);
}
