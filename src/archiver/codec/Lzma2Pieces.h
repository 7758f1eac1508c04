#pragma once

#include "ArchiverOptions.h"
#include "Bytes.h"
#include "StreamDecoders.h"

#include <cstdint>
#include <functional>
#include <string>

// Fills `size` bytes at `offset` of the bytes an entry was written from, as
// its input holds them now; false where they cannot be read.
using OriginalReader =
    std::function<bool(std::uint64_t offset, std::uint8_t* buffer, std::size_t size)>;

struct Lzma2Sum {
    DecodedSum Sum;
    unsigned Pieces = 1; // decoded apart; 1 when decoded from the front
};

// The size and CRC-32 of what an LZMA2 stream of packSize bytes decodes to,
// which must be unpackSize bytes; `properties` is the coder's one byte. The
// stream is cut, at packets that reset the coder's state, into pieces
// decoded on up to `workers` threads within the memory budget. A piece that
// also resets the dictionary decodes alone; one that does not is given the
// bytes before it, as far back as the dictionary reaches, from `original`
// (which may be empty: then only such resets are cut at). Where any piece
// fails, or its bytes that a later piece starts from differ from the
// original, the whole stream is decoded from its front as DecodeStream
// does, which alone decides whether it is damaged.
Lzma2Sum SumLzma2InPieces(const PackedReader& read, std::uint64_t packSize, const Bytes& properties,
                          std::uint64_t unpackSize, const OriginalReader& original,
                          const EncoderBudget& budget, const std::string& archivePath);
