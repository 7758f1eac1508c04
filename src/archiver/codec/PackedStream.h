#pragma once

#include "ByteSource.h"
#include "Crc32.h"
#include "OutputFile.h"

#include <cstdint>

// What writing one entry's packed data produced.
struct PackedStream {
    std::uint64_t UnpackSize = 0;
    std::uint64_t PackSize = 0;
    std::uint32_t Crc = 0; // CRC-32 of the unpacked bytes
};

// Counts the bytes written from here on.
class PackedCounter {
public:
    explicit PackedCounter(const OutputFile& out) : Out(out), Start(out.Position()) {}
    std::uint64_t Written() const { return Out.Position() - Start; }

private:
    const OutputFile& Out;
    std::uint64_t Start;
};
