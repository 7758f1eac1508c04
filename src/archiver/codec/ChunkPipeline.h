#pragma once

#include "ByteSource.h"
#include "Bytes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One chunk as a worker gets it: its place in the entry, and a copy of the
// input just before it (up to the prime size asked for, empty for the first)
// for encoders that start from what the decoder will already hold.
struct ChunkJob {
    std::uint64_t Index = 0;
    Bytes Prime;
    Bytes Chunk;
};

// Reads a source in chunks of chunkSize bytes, compresses each on one of up
// to `workers` threads and hands the results to `emit` in the order of the
// chunks. Only a few chunks per worker are in memory at any time, each with
// its prime of up to primeSize bytes. Returns how many bytes were read. The
// first error, in a worker or in reading, stops every thread and is
// rethrown here; a thread the system refuses fails the run, naming the
// archive.
std::uint64_t CompressInChunks(const std::string& archivePath, ByteSource& source,
                               std::size_t chunkSize, std::size_t primeSize, unsigned workers,
                               const std::function<Bytes(const ChunkJob& job)>& compress,
                               const std::function<void(Bytes& compressed)>& emit,
                               const std::function<void(const Bytes& chunk)>& observe);

// Keeps the last `keep` bytes of history followed by more: what a chunk
// after these may be primed with.
void KeepTail(Bytes& history, const Bytes& more, std::size_t keep);
