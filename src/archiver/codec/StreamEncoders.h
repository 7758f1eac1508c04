#pragma once

#include "PackedStream.h"

#include <cstdint>

// Single-stream encoders for 7z: each writes the whole entry as one packed
// stream, reading and writing block by block.
PackedStream WriteStored(ByteSource& content, OutputFile& out);
PackedStream WriteLzma(ByteSource& content, OutputFile& out, int level, std::uint64_t sizeHint,
                       std::uint8_t (&properties)[5]);
PackedStream WriteBzip2(ByteSource& content, OutputFile& out, int level);
