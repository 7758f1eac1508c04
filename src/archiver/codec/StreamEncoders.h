#pragma once

#include "Bytes.h"
#include "PackedStream.h"

#include <cstdint>
#include <string>

// Single-stream encoders for 7z: each writes the whole entry as one packed
// stream, reading and writing block by block.
PackedStream WriteStored(ByteSource& content, OutputFile& out);
PackedStream WriteLzma(ByteSource& content, OutputFile& out, int level, std::uint64_t sizeHint,
                       std::uint8_t (&properties)[5]);
PackedStream WriteBzip2(ByteSource& content, OutputFile& out, int level);

// Packs a buffer held in memory with LZMA as 7z packs its headers: the same
// settings whatever the run's level, the dictionary no larger than the data
// needs. Fills the coder's five property bytes.
Bytes PackLzmaBuffer(const Bytes& data, std::uint8_t (&properties)[5],
                     const std::string& archivePath);
