#include "Lzma2OptimalPackets.h"

#include "Lzma2PacketFraming.h"
#include "LzmaFastEncoder.h"
#include "LzmaOptimalEncoder.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

Bytes Lzma2OptimalPacketsOf(const Bytes& window, std::size_t start, bool resetsDictionary,
                            std::uint32_t dictionary, int level) {
    if (window.size() - start >= FinderThreadFrom) {
        // The finder's threads only make it quicker: where the system will
        // not start them, the same bytes are written on this one.
        try {
            return Lzma2OptimalPacketsOf(window, start, resetsDictionary, dictionary, level, true);
        } catch (const std::system_error&) {
        }
    }
    return Lzma2OptimalPacketsOf(window, start, resetsDictionary, dictionary, level, false);
}

Bytes Lzma2OptimalPacketsOf(const Bytes& window, std::size_t start, bool resetsDictionary,
                            std::uint32_t dictionary, int level, bool finderThread) {
    Bytes out;
    out.reserve((window.size() - start) / 2 + 64);
    Lzma::OptimalEncoder encoder(window.data(), window.size(), start, dictionary,
                                 Lzma::OptimalSettingsForLevel(level), finderThread);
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
