#pragma once

#include "Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Inputs and a reference decoder shared by the tests of our LZMA encoders.
Bytes AsBytes(const std::string& text);
Bytes Random(std::size_t size, unsigned seed);
// Runs of text broken by noise and by repeats of what came just before:
// every kind of symbol, and packets that store between packets that pack.
Bytes Mixed(std::size_t size);
// liblzma's raw LZMA2 decoder over the whole stream; nothing where it
// refuses it or leaves bytes unread.
std::optional<Bytes> DecodeWithLiblzma(const Bytes& stream, std::uint32_t dictionary,
                                       std::size_t expected);

struct Lzma2Packet {
    std::uint8_t Control;
    std::size_t Unpacked;
    std::size_t Packed; // bytes after the header
};

// The packets of a stream up to its end marker, read by the rules of LZMA2
// alone; a control byte those rules do not know, or bytes after the end
// marker, fail the test.
std::vector<Lzma2Packet> ReadLzma2Packets(const Bytes& stream);
