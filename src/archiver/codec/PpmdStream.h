#pragma once

#include "PackedStream.h"
#include "PpmdSettings.h"
#include "StreamDecoders.h"

#include <cstdint>

// What writing a PPMd stream produced, with what was decoded from the
// packed bytes as they were written.
struct PpmdWritten {
    PackedStream Packed;
    std::uint32_t PackedCrc = 0; // CRC-32 of the packed bytes the decoding read
    DecodedSum Decoded;
};

// Encodes the whole content as one PPMd stream into out. PPMd cannot be
// decoded in pieces, so instead of reading the stream back afterwards its
// packed bytes are decoded from memory: those of a small content once it
// is encoded, on this thread; those of a larger one by a second thread as
// they are written, handed over in a few blocks at a time. That thread
// starts with the encoding where sizeHint, the size the content is
// expected to have, is larger than a small content. The caller then only
// compares the packed bytes in the file with PackedCrc, and Decoded with
// the input. A failure of either thread fails the run, naming the archive;
// the decoding thread has ended whenever this returns or throws.
PpmdWritten WritePpmd(ByteSource& content, OutputFile& out, const PpmdSettings& settings,
                      std::uint64_t sizeHint);

// Encodes the whole content as one PPMd stream into out without decoding
// it, for a stream the caller's check reads back from the file anyway (the
// main stream of a folder decoded whole).
PackedStream WritePpmdUnchecked(ByteSource& content, OutputFile& out, const PpmdSettings& settings);
