// The archiver with our own LZMA2 encoders made faulty, as a bug in them
// could be: this program's EncodeLzma2Chunk stands in for the library's,
// with the fast encoder at levels 1-3 and the optimal parse from 4 on. With
// VARNEL_TEST_MISCODE=content it encodes each chunk with its middle byte
// changed, a stream that decodes cleanly to the wrong bytes; with
// "stream" it encodes the right bytes and then changes a byte in the middle
// of the packets; with "none" it is the encoder as built. The run's check
// must catch either fault before the archive replaces anything.

#include "ArchiverMain.h"
#include "lzma/Lzma2Chunker.h"
#include "lzma/Lzma2OptimalPackets.h"
#include "lzma/Lzma2Packets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

Bytes EncodeLzma2Chunk(const Lzma2ChunkInput& input) {
    const std::size_t primeSize = std::min<std::size_t>(input.PrimeSize, input.Dictionary);
    Bytes window(input.Prime + input.PrimeSize - primeSize, input.Prime + input.PrimeSize);
    window.insert(window.end(), input.Data, input.Data + input.Size);
    const char* fault = std::getenv("VARNEL_TEST_MISCODE");
    const std::string kind = fault != nullptr ? fault : "";
    const bool content = kind == "content";
    if (content && input.Size > 0) {
        window[primeSize + input.Size / 2] ^= 0x01;
    }
    Bytes packets = input.Level >= 4
                        ? Lzma2OptimalPacketsOf(window, primeSize, input.ResetsDictionary,
                                                input.Dictionary, input.Level)
                        : Lzma2PacketsOf(window, primeSize, input.ResetsDictionary,
                                         input.Dictionary, input.Level);
    if (kind == "stream" && packets.size() > 16) {
        packets[packets.size() / 2] ^= 0x40;
    }
    return packets;
}

int main(int argc, char** argv) {
    return ArchiverMain({argv + 1, argv + argc});
}
