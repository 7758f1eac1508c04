#pragma once

#include "Bytes.h"
#include "PackedStream.h"

#include <cstdint>
#include <optional>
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

// The same buffer packed by our own fast encoder, whose tables are sized
// to the data: for a header of a few hundred bytes liblzma's tables cost
// more than all the rest of a run. Often a few bytes smaller than
// PackLzmaBuffer's on such a header, as it needs no end marker, and larger
// on others. Empty when the data is too large for it.
std::optional<Bytes> PackLzmaBufferQuickly(const Bytes& data, std::uint8_t (&properties)[5]);

// Packs BCJ2's call or jump addresses as 7zz packs them: LZMA at the
// level's settings but without literal context and with positions of four
// bytes (lc0 lp2), the dictionary as large as the file it came from, at
// most 1 MiB. Fills the coder's five property bytes.
Bytes PackBcj2Addresses(const Bytes& data, int level, std::uint64_t fileSize,
                        std::uint8_t (&properties)[5], const std::string& archivePath);
