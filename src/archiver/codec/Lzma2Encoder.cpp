#include "Lzma2Encoder.h"

#include "ChunkPipeline.h"
#include "Failure.h"

#include <algorithm>
#include <lzma.h>

namespace {

constexpr std::size_t MiB = 1 << 20;
constexpr std::uint32_t SmallestDictionary = 1 << 12;
constexpr std::size_t UncompressedPacketMax = 1 << 16;
constexpr std::size_t ProbeSize = 1 << 16;

// Smaller chunks keep more cores busy; larger ones find more matches.
// "Fastest" and "Normal" lean to speed, "Maximum" and "Ultra" to size.
std::size_t ChunkSizeForLevel(int level) {
    if (level >= 9) {
        return 32 * MiB;
    }
    if (level >= 7) {
        return 16 * MiB;
    }
    if (level >= 5) {
        return 8 * MiB;
    }
    return level >= 3 ? 4 * MiB : 1 * MiB;
}

lzma_options_lzma OptionsFor(const Lzma2Plan& plan) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, static_cast<std::uint32_t>(std::clamp(plan.Preset, 0, 9)));
    options.dict_size = plan.Dictionary;
    if (plan.Preset == 1) {
        // "Fastest": a shallow match search is a quarter faster for about
        // 2% in size.
        options.depth = 2;
    }
    return options;
}

[[noreturn]] void FailLzma(const std::string& archivePath, lzma_ret status) {
    if (status == LZMA_MEM_ERROR) {
        throw std::bad_alloc();
    }
    Fail(archivePath,
         "the LZMA2 encoder failed (" + std::to_string(static_cast<int>(status)) + ")");
}

// The chunk as LZMA2 packets that hold it uncompressed, the first of them
// resetting the dictionary, then the end marker.
Bytes StoredChunk(const Bytes& chunk) {
    Bytes out;
    out.reserve(chunk.size() + chunk.size() / UncompressedPacketMax * 3 + 4);
    for (std::size_t at = 0; at < chunk.size(); at += UncompressedPacketMax) {
        const std::size_t size = std::min(UncompressedPacketMax, chunk.size() - at);
        out.push_back(at == 0 ? 0x01 : 0x02);
        out.push_back(static_cast<std::uint8_t>((size - 1) >> 8));
        out.push_back(static_cast<std::uint8_t>((size - 1) & 0xFF));
        out.insert(out.end(), chunk.begin() + static_cast<std::ptrdiff_t>(at),
                   chunk.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    out.push_back(0x00);
    return out;
}

Bytes CompressChunk(const Bytes& chunk, const lzma_options_lzma& options,
                    const std::string& archivePath) {
    if (LooksIncompressible(chunk.data(), chunk.size())) {
        return StoredChunk(chunk);
    }
    lzma_options_lzma own = options;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &own}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(lzma_stream_buffer_bound(chunk.size()));
    std::size_t written = 0;
    const lzma_ret status = lzma_raw_buffer_encode(filters, nullptr, chunk.data(), chunk.size(),
                                                   out.data(), &written, out.size());
    if (status != LZMA_OK) {
        FailLzma(archivePath, status);
    }
    out.resize(written);
    out.shrink_to_fit(); // it waits its turn to be written; hold only what it needs
    return out;
}

} // namespace

Lzma2Plan PlanLzma2(int level, std::uint64_t entrySize, const EncoderBudget& budget) {
    Lzma2Plan plan;
    plan.Preset = std::clamp(level, 1, 9);
    lzma_options_lzma preset{};
    lzma_lzma_preset(&preset, static_cast<std::uint32_t>(plan.Preset));
    const std::size_t largestChunk = ChunkSizeForLevel(level);
    const auto dictionaryFor = [&](std::uint64_t chunkSize) {
        std::uint64_t dictionary = std::min<std::uint64_t>(preset.dict_size, chunkSize);
        dictionary = std::min<std::uint64_t>(dictionary, std::max<std::uint64_t>(entrySize, 1));
        return std::max<std::uint32_t>(static_cast<std::uint32_t>(dictionary), SmallestDictionary);
    };

    plan.ChunkSize = largestChunk;
    plan.Dictionary = dictionaryFor(largestChunk);
    const lzma_options_lzma options = OptionsFor(plan);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, const_cast<lzma_options_lzma*>(&options)},
                                   {LZMA_VLI_UNKNOWN, nullptr}};
    const std::uint64_t perWorker = lzma_raw_encoder_memusage(filters) + 3 * largestChunk;
    const std::uint64_t chunks =
        std::max<std::uint64_t>(1, (entrySize + largestChunk - 1) / largestChunk);
    const std::uint64_t affordable = std::max<std::uint64_t>(1, budget.MemoryBytes / perWorker);
    plan.Workers = static_cast<unsigned>(
        std::min<std::uint64_t>({std::max(budget.Workers, 1u), chunks, affordable}));

    // A last round that leaves workers idle takes as long as a full one, so
    // the entry is cut into equal chunks that fill every round. They are
    // smaller than the largest, which also lowers what each encoder needs.
    if (chunks > 1) {
        const std::uint64_t rounds = (chunks + plan.Workers - 1) / plan.Workers;
        const std::uint64_t balanced = rounds * plan.Workers;
        plan.ChunkSize = static_cast<std::size_t>((entrySize + balanced - 1) / balanced);
        plan.Dictionary = dictionaryFor(plan.ChunkSize);
    }
    return plan;
}

std::uint8_t Lzma2DictionaryProperty(std::uint32_t dictionary) {
    for (std::uint8_t property = 0; property < 40; ++property) {
        const std::uint64_t size = std::uint64_t{2u | (property & 1u)} << (property / 2 + 11);
        if (size >= dictionary) {
            return property;
        }
    }
    return 40;
}

bool LooksIncompressible(const std::uint8_t* data, std::size_t size) {
    if (size < ProbeSize) {
        return false;
    }
    lzma_options_lzma fast{};
    lzma_lzma_preset(&fast, 0);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &fast}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Several places, so that a file that mixes text and noise is not judged by one part.
    const std::size_t offsets[] = {0, (size - ProbeSize) / 3, (size - ProbeSize) * 2 / 3,
                                   size - ProbeSize};
    Bytes out(ProbeSize + ProbeSize / 8 + 256);
    for (const std::size_t offset : offsets) {
        std::size_t written = 0;
        if (lzma_raw_buffer_encode(filters, nullptr, data + offset, ProbeSize, out.data(), &written,
                                   out.size()) != LZMA_OK) {
            return false;
        }
        if (written < ProbeSize - ProbeSize / 50) {
            return false;
        }
    }
    return true;
}

PackedStream WriteLzma2(ByteSource& content, OutputFile& out, const Lzma2Plan& plan) {
    const lzma_options_lzma options = OptionsFor(plan);
    PackedStream packed;
    PackedCounter counter(out);
    // Every chunk's stream ends with the end marker; all but the last are
    // dropped so that the streams join into one.
    bool markerPending = false;
    const std::string& archivePath = out.ArchivePath();
    packed.UnpackSize = CompressInChunks(
        archivePath, content, plan.ChunkSize, plan.Workers,
        [&](const Bytes& chunk) { return CompressChunk(chunk, options, archivePath); },
        [&](Bytes& compressed) {
            out.Write(compressed.data(), compressed.size() - 1);
            markerPending = true;
        },
        [&packed](const Bytes& chunk) {
            packed.Crc = UpdateCrc32(packed.Crc, chunk.data(), chunk.size());
        });
    if (markerPending) {
        const std::uint8_t endMarker = 0x00;
        out.Write(&endMarker, 1);
    }
    packed.PackSize = counter.Written();
    return packed;
}
