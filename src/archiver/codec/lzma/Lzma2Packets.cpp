/*
 * Sets up the fast encoder with the level's settings and lets PacketsOf drive it from start to the
 * window's end.
 */
#include "Lzma2Packets.h"

#include "Lzma2PacketFraming.h"
#include "LzmaFastEncoder.h"

Bytes Lzma2PacketsOf(const Bytes& window, std::size_t start, bool resetsDictionary,
                     std::uint32_t dictionary, int level) {
    Lzma::FastEncoder encoder(window.data(), window.size(), start, dictionary,
                              Lzma::FastSettingsForLevel(level));
    return PacketsOf(encoder, window, start, resetsDictionary);
}
