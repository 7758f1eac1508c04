#include "Lzma2OptimalPackets.h"

#include "Lzma2PacketFraming.h"
#include "LzmaFastEncoder.h"
#include "LzmaOptimalEncoder.h"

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
    Lzma::OptimalEncoder encoder(window.data(), window.size(), start, dictionary,
                                 Lzma::OptimalSettingsForLevel(level), finderThread);
    return PacketsOf(encoder, window, start, resetsDictionary);
}
