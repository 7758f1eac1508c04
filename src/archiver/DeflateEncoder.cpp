/*
 * Packs content as one deflate stream made of chunks compressed on several threads. WriteDeflate
 * hands CompressInChunks three callbacks: one compresses a chunk, one writes the result and one
 * adds to the checksum. Each chunk is left open for a following one, so a final block must be
 * written after the last.
 */
#include "DeflateEncoder.h"

#include "ArchiveError.h"
#include "ChunkPipeline.h"
#include "DeflateJoin.h"

#include <algorithm>
#include <libdeflate.h>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

// About 1 MiB per chunk: each starts without history, which costs little
// at this size, and gives every core work even for middling files.
constexpr std::size_t ChunkSize = 1 << 20;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

Bytes CompressChunk(const Bytes& chunk, int level) {
    // One compressor per thread and level, kept for the thread's life.
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
    thread_local int compressorLevel = -1;
    // A failed allocation leaves the pointer null, so the thread's next call tries again even at
    // the same level.
    if (!compressor || compressorLevel != level) {
        compressor.reset(libdeflate_alloc_compressor(level));
        compressorLevel = level;
        if (!compressor) {
            throw std::bad_alloc();
        }
    }
    Bytes out(libdeflate_deflate_compress_bound(compressor.get(), chunk.size()) + 8);
    const std::size_t written = libdeflate_deflate_compress(compressor.get(), chunk.data(),
                                                            chunk.size(), out.data(), out.size());
    // libdeflate returns 0 when the output does not fit.
    if (written == 0) {
        throw std::runtime_error("deflate output did not fit its bound");
    }
    out.resize(written);
    MakeDeflateContinuable(out);
    out.shrink_to_fit();
    return out;
}

// The size only sets the thread count. It is rounded up to whole chunks: 2.5 MiB makes 3, so at
// most 3 workers; size 0 still gives one chunk.
unsigned WorkersFor(std::uint64_t size) {
    const std::uint64_t chunks = std::max<std::uint64_t>(1, (size + ChunkSize - 1) / ChunkSize);
    return static_cast<unsigned>(std::min<std::uint64_t>(WorkerCount(), chunks));
}

} // namespace

int LibdeflateLevel(int level) {
    // Out-of-range levels are clamped: 15 reads entry 9 and gives 12.
    static constexpr int Levels[10] = {0, 1, 3, 6, 8, 10, 10, 11, 12, 12};
    return Levels[std::clamp(level, 0, 9)];
}

PackedStream WriteDeflate(ByteSource& content, OutputFile& out, int level, std::uint64_t sizeHint) {
    const int libdeflateLevel = LibdeflateLevel(level);
    PackedStream packed;
    PackedCounter counter(out);
    try {
        packed.UnpackSize = CompressInChunks(
            content, ChunkSize, WorkersFor(sizeHint),
            [libdeflateLevel](const Bytes& chunk) { return CompressChunk(chunk, libdeflateLevel); },
            [&out](Bytes& compressed) { out.Write(compressed); },
            [&packed](const Bytes& chunk) {
                // Each update continues from the last value, so chunks must come in stream order.
                packed.Crc = UpdateCrc32(packed.Crc, chunk.data(), chunk.size());
            });
    } catch (const std::runtime_error& error) {
        // An ArchiveError passes through unchanged; bad_alloc is no runtime_error and is not
        // caught here.
        if (dynamic_cast<const ArchiveError*>(&error)) {
            throw;
        }
        Fail(out.ArchivePath(), std::string("deflate failed: ") + error.what());
    }
    // Comes before PackSize is read, so that the size covers this block too.
    out.Write(DeflateFinalEmptyBlock, sizeof DeflateFinalEmptyBlock);
    packed.PackSize = counter.Written();
    return packed;
}
