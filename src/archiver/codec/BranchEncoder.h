#pragma once

#include "ExecutableKind.h"

#include <cstddef>
#include <cstdint>

// The branch filters' encoding side, which liblzma 5.4 offers only bound to
// an LZMA coder: relative branch targets in machine code are made absolute,
// so that calls to one function repeat and compress better. The output
// depends on each byte's position in the stream, so one encoder sees the
// whole stream, front to back, starting at position 0.
class BranchEncoder {
public:
    explicit BranchEncoder(BranchFilter filter) : Filter(filter) {}

    // Converts in place the bytes that follow those already converted, and
    // returns how many of them are final. The others (fewer than 5: an
    // instruction that may continue) must come again at the front of the
    // next call; at the stream's end they stay as they are.
    std::size_t Convert(std::uint8_t* data, std::size_t size);

    // Where the next call starts in the stream. A copy of the encoder
    // taken between calls goes on from there as this one would.
    std::uint64_t Position() const { return At; }

private:
    std::size_t ConvertX86(std::uint8_t* data, std::size_t size);
    std::size_t ConvertArm64(std::uint8_t* data, std::size_t size);

    BranchFilter Filter;
    std::uint64_t At = 0; // of data[0] in the stream
    // x86: which of the bytes before the last E8/E9 opcode were opcodes
    // themselves, or the high byte of an address; and where that opcode was.
    std::uint32_t OpcodeMask = 0;
    std::uint64_t LastOpcode = 0;
    bool SeenOpcode = false;
};
