#pragma once

#include "ByteSource.h"
#include "Bytes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reads a source in chunks of chunkSize bytes, compresses each on one of up
// to `workers` threads and hands the results to `emit` in the order of the
// chunks. Only a few chunks per worker are in memory at any time. Returns
// how many bytes were read. The first error, in a worker or in reading,
// stops every thread and is rethrown here; a thread the system refuses
// fails the run, naming the archive.
std::uint64_t CompressInChunks(const std::string& archivePath, ByteSource& source,
                               std::size_t chunkSize, unsigned workers,
                               const std::function<Bytes(const Bytes& chunk)>& compress,
                               const std::function<void(Bytes& compressed)>& emit,
                               const std::function<void(const Bytes& chunk)>& observe);
