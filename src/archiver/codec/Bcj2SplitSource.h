#pragma once

#include "Bcj2Encoder.h"
#include "ByteSource.h"

#include <cstdint>
#include <vector>

// A file's x86 code split by BCJ2 as it is read, on the one thread that
// reads the file: it gives the main stream to the coder that packs it and
// keeps the calls, jumps and decisions for after the main stream's end,
// with the size and CRC-32 of the bytes it read, which the archive records.
class Bcj2SplitSource final : public ByteSource {
public:
    Bcj2SplitSource(ByteSource& input, std::uint64_t fileSize);
    std::size_t Read(char* buffer, std::size_t size) override;
    // No file holds the main stream's bytes.
    std::string FilePath() const override { return {}; }

    std::uint64_t InputSize() const { return ReadSize; }
    std::uint32_t InputCrc() const { return ReadCrc; }
    // Whole once Read has given its last byte.
    const Bcj2Encoder& Streams() const { return Encoder; }

private:
    ByteSource& Input;
    Bcj2Encoder Encoder;
    Bytes Pending; // read, not yet converted
    Bytes Main;    // converted, from MainAt on not yet given
    std::size_t MainAt = 0;
    bool Ended = false;
    std::uint64_t ReadSize = 0;
    std::uint32_t ReadCrc = 0;
};
