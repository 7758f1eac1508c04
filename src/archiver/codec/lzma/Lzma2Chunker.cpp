/*
 * Joins the end of the prime and the chunk's data into one window, so that matches can run back
 * across the border, and hands it to the optimal parse from level 4 on or to the fast encoder
 * below that.
 */
#include "Lzma2Chunker.h"

#include "Lzma2OptimalPackets.h"
#include "Lzma2Packets.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

Bytes EncodeLzma2Chunk(const Lzma2ChunkInput& input) {
    if (input.ResetsDictionary && input.PrimeSize > 0) {
        throw std::logic_error("an LZMA2 chunk that resets the dictionary has no prime");
    }
    // Bytes further back than the dictionary are out of reach: of a 1 MiB prime with a 256 KiB
    // dictionary, the last 256 KiB are kept.
    const std::size_t primeSize = std::min<std::size_t>(input.PrimeSize, input.Dictionary);
    // The finder files positions offset by the dictionary in 32 bits.
    if (std::uint64_t{input.Size} + primeSize + input.Dictionary >= UINT32_MAX / 2) {
        throw std::length_error("an LZMA2 chunk and dictionary of 2 GiB or more");
    }
    Bytes window(primeSize + input.Size);
    if (primeSize > 0) {
        std::memcpy(window.data(), input.Prime + input.PrimeSize - primeSize, primeSize);
    }
    if (input.Size > 0) {
        std::memcpy(window.data() + primeSize, input.Data, input.Size);
    }
    if (input.Level >= 4) {
        return Lzma2OptimalPacketsOf(window, primeSize, input.ResetsDictionary, input.Dictionary,
                                     input.Level);
    }
    return Lzma2PacketsOf(window, primeSize, input.ResetsDictionary, input.Dictionary, input.Level);
}
