#pragma once

#include "ArchiverOptions.h"

#include <cstddef>
#include <cstdint>

// How a Deflate entry is cut and spread over threads. Each chunk is
// compressed alone, so a larger one loses less to its fresh start (text at
// Normal is about 1% smaller in chunks of 1 MiB than of 128 KiB), but
// libdeflate's tables grow with the chunk: at its best levels a compressor
// holds up to 11 MiB after a chunk of 1 MiB and 6 MiB after one of 128 KiB.
struct DeflatePlan {
    std::size_t ChunkSize = 0;
    unsigned Workers = 1;
};

// What a plan may hold at once, in compressors and chunks, however many
// cores there are; the budget may lower it, never raise it.
constexpr std::uint64_t DeflateMemoryCeiling = std::uint64_t{48} << 20;

// The plan for libdeflate's level (LibdeflateLevel) and an entry of the
// given size (UINT64_MAX when unknown). Chunks are 1 MiB, or halved down to
// 128 KiB at the optimal levels and 512 KiB below them: the largest that
// still lets as many workers run as the cores and chunks of 1 MiB would,
// within the memory; where even the smallest cannot, as many as it affords,
// and always at least one.
DeflatePlan PlanDeflate(int libdeflateLevel, std::uint64_t entrySize, const EncoderBudget& budget);

// What the plan's compressors and chunks hold at most, on the data that
// makes the most of a compressor's tables: each worker's compressor, its
// output buffer and the copy it hands on, and the chunks in flight (two per
// worker, one being read, one being written).
std::uint64_t DeflatePlanMemory(const DeflatePlan& plan, int libdeflateLevel);
