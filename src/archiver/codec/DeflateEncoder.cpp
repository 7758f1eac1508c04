#include "DeflateEncoder.h"

#include "ChunkPipeline.h"
#include "DeflateJoin.h"
#include "DeflatePlan.h"
#include "Failure.h"
#include "Lzma2Encoder.h"

#include <algorithm>
#include <libdeflate.h>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

// A compressor and the buffer it writes into, which stays with it from
// chunk to chunk, so that no worker allocates a chunk's bound each time.
struct Compressor {
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> State;
    Bytes Output;
};

// Compressors for one entry's workers, handed out and taken back under a
// lock. Kept in the entry's own scope rather than per thread, so that none
// outlives the run or depends on how a thread library ends its threads.
class CompressorPool {
public:
    explicit CompressorPool(int level) : Level(level) {}

    Compressor Take() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (!Idle.empty()) {
                Compressor compressor = std::move(Idle.back());
                Idle.pop_back();
                return compressor;
            }
        }
        Compressor compressor;
        compressor.State.reset(libdeflate_alloc_compressor(Level));
        if (!compressor.State) {
            throw std::bad_alloc();
        }
        return compressor;
    }

    void Give(Compressor compressor) {
        std::lock_guard<std::mutex> lock(Mutex);
        Idle.push_back(std::move(compressor));
    }

private:
    const int Level;
    std::mutex Mutex;
    std::vector<Compressor> Idle;
};

// The chunk as non-final stored blocks, which start and end on a byte
// boundary and so continue any joined stream.
Bytes StoredBlocks(const Bytes& chunk) {
    constexpr std::size_t Largest = 0xFFFF;
    Bytes out;
    out.reserve(chunk.size() + (chunk.size() / Largest + 1) * 5);
    for (std::size_t at = 0; at < chunk.size(); at += Largest) {
        const std::size_t size = std::min(Largest, chunk.size() - at);
        const std::uint8_t header[] = {0x00, static_cast<std::uint8_t>(size & 0xFF),
                                       static_cast<std::uint8_t>(size >> 8),
                                       static_cast<std::uint8_t>(~size & 0xFF),
                                       static_cast<std::uint8_t>((~size >> 8) & 0xFF)};
        out.insert(out.end(), header, header + sizeof header);
        out.insert(out.end(), chunk.begin() + static_cast<std::ptrdiff_t>(at),
                   chunk.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    return out;
}

Bytes CompressChunk(const Bytes& chunk, CompressorPool& pool, const std::string& archivePath) {
    // Noise comes out stored whatever the level; the searching is skipped.
    if (LooksIncompressible(chunk.data(), chunk.size())) {
        return StoredBlocks(chunk);
    }
    Compressor compressor = pool.Take();
    Bytes& out = compressor.Output;
    // Room for the empty stored block that lets the next chunk follow.
    out.resize(libdeflate_deflate_compress_bound(compressor.State.get(), chunk.size()) + 8);
    const std::size_t written = libdeflate_deflate_compress(compressor.State.get(), chunk.data(),
                                                            chunk.size(), out.data(), out.size());
    if (written == 0) {
        Fail(archivePath, "the Deflate encoder's output did not fit its bound");
    }
    out.resize(written);
    try {
        MakeDeflateContinuable(out);
    } catch (const std::runtime_error& error) {
        Fail(archivePath,
             std::string("the Deflate encoder wrote a stream that cannot be joined: ") +
                 error.what());
    }
    Bytes result(out.begin(), out.end());
    pool.Give(std::move(compressor));
    return result;
}

} // namespace

int LibdeflateLevel(int level) {
    static constexpr int Levels[10] = {0, 1, 3, 6, 8, 10, 10, 11, 12, 12};
    return Levels[std::clamp(level, 0, 9)];
}

PackedStream WriteDeflate(ByteSource& content, OutputFile& out, int level, std::uint64_t sizeHint,
                          const EncoderBudget& budget) {
    const int libdeflateLevel = LibdeflateLevel(level);
    const DeflatePlan plan = PlanDeflate(libdeflateLevel, sizeHint, budget);
    CompressorPool pool(libdeflateLevel);
    const std::string& archivePath = out.ArchivePath();
    PackedStream packed;
    PackedCounter counter(out);
    packed.UnpackSize = CompressInChunks(
        archivePath, content, plan.ChunkSize, 0, plan.Workers,
        [&](const ChunkJob& job) { return CompressChunk(job.Chunk, pool, archivePath); },
        [&out](Bytes& compressed) { out.Write(compressed); },
        [&packed](const Bytes& chunk) {
            packed.Crc = UpdateCrc32(packed.Crc, chunk.data(), chunk.size());
        });
    out.Write(DeflateFinalEmptyBlock, sizeof DeflateFinalEmptyBlock);
    packed.PackSize = counter.Written();
    return packed;
}
