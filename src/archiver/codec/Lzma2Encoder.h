#pragma once

#include "ArchiverOptions.h"
#include "PackedStream.h"

#include <cstdint>

// How LZMA2 is written for a level: each chunk of ChunkSize bytes becomes an
// independent stream (a dictionary reset starts each), so chunks compress in
// parallel and still join into one valid LZMA2 stream.
struct Lzma2Plan {
    int Preset = 5;
    std::uint32_t Dictionary = 1 << 23;
    std::size_t ChunkSize = 8 << 20;
    unsigned Workers = 1;
};

// The plan for a switch level and an entry of the given size (smaller
// entries get a smaller dictionary, as no match can reach further back),
// with as many workers as the budget's cores and memory allow.
Lzma2Plan PlanLzma2(int level, std::uint64_t entrySize, const EncoderBudget& budget);

// The coder property byte that announces a dictionary of at least this size.
std::uint8_t Lzma2DictionaryProperty(std::uint32_t dictionary);

PackedStream WriteLzma2(ByteSource& content, OutputFile& out, const Lzma2Plan& plan);

// True when a sample of the chunk shows it will not get smaller.
bool LooksIncompressible(const std::uint8_t* data, std::size_t size);
