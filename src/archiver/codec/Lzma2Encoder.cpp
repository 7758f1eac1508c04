#include "Lzma2Encoder.h"

#include "ChunkPipeline.h"
#include "Failure.h"
#include "FarRepeats.h"
#include "LargeTables.h"
#include "Lzma2ChunkDecoders.h"
#include "Lzma2ResetSpan.h"
#include "ReachSample.h"
#include "lzma/Lzma2Chunker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <lzma.h>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr std::size_t MiB = 1 << 20;
constexpr std::uint32_t SmallestDictionary = 1 << 12;
constexpr std::size_t UncompressedPacketMax = 1 << 16;
constexpr std::size_t ProbeSize = 1 << 14;
// Below this a binary-tree entry is cut as many ways as the cores allow,
// looking only for long repeats from beyond the chunks' reach: giving
// every byte the history a sample asks for made a batch of 1-8 MB files
// six times slower for 0.8% of their size.
constexpr std::uint64_t SmallestEntryCutForHistory = std::uint64_t{16} << 20;
// However little memory there is, a dictionary this large still fits.
constexpr std::uint32_t SmallestCappedDictionary = 1 << 20;

// What a level trades: how far back matches reach, how large a chunk may be
// (the pipeline holds a few per worker), and how much input primes a chunk.
// Hash chains (levels 1-3) pass a primed byte at about a third of what
// compressing it costs, so they prime with their whole dictionary. Binary
// trees insert every byte and pay about as much as for compressing it: they
// prime with a share of the chunk, and on two cores, where no core would
// otherwise idle, not at all. Cutting an entry of a megabyte gains hash
// chains half their time for a few bytes in a thousand; binary trees gain
// nothing worth the size there.
struct LevelTuning {
    std::uint32_t Dictionary;
    std::size_t LargestChunk;
    std::size_t LargestPrimedChunk;
    std::size_t SmallestPrimedChunk;
    std::uint64_t SmallestSplit; // below this an entry is one chunk
    std::size_t SmallestPrime;   // binary trees prime at least this,
    unsigned PrimePercent;       // and at least this share of a chunk
    bool CheapPrime;
    // Primed chunks reset the dictionary at most this far apart (0: never),
    // so that a decoder can split the stream there; where the entry's head
    // shows resets cost little, as often as every ShortestResetSpan. A
    // reset every 8 MiB costs Fastest's 256 KiB window about half a percent
    // on text, where one every megabyte costs four; on tables it costs a
    // twentieth of a percent every megabyte.
    std::size_t ResetSpan;
    std::size_t ShortestResetSpan;
};

LevelTuning TuningFor(int preset) {
    constexpr std::size_t KiB = 1 << 10;
    switch (preset) {
    case 1:
        // "Fastest" reaches back as far as other 7z tools do there: a table
        // that stays in the cache is worth more than matches further back.
        return {256 << 10, 8 * MiB, 8 * MiB, 256 * KiB, 512 * KiB, 0, 0, true, 8 * MiB, 1 * MiB};
    case 2:
        return {1 << 20, 8 * MiB, 8 * MiB, 256 * KiB, 512 * KiB, 0, 0, true, 16 * MiB, 2 * MiB};
    case 3:
        return {4 << 20, 16 * MiB, 8 * MiB, 512 * KiB, 1 * MiB, 0, 0, true, 32 * MiB, 8 * MiB};
    case 4:
        return {4 << 20, 16 * MiB, 16 * MiB, 512 * KiB, 2 * MiB, 512 * KiB, 25, false, 0, 0};
    case 5:
    case 6:
        // "Normal" reaches as far back as other 7z tools do at that level.
        return {32 << 20, 64 * MiB, 32 * MiB, 512 * KiB, 2 * MiB, 512 * KiB, 25, false, 0, 0};
    case 7:
    case 8:
        return {32 << 20, 128 * MiB, 32 * MiB, 1 * MiB, 2 * MiB, 2 * MiB, 50, false, 0, 0};
    default:
        // Ultra stays within about a percent of one unbroken stream: each
        // chunk reaches back three quarters of its own size.
        return {64 << 20, 128 * MiB, 32 * MiB, 1 * MiB, 2 * MiB, 4 * MiB, 75, false, 0, 0};
    }
}

// The plan on this many workers, with no dictionary above the cap (and
// chunks no larger than twice it). Primed chunks reset the dictionary at
// most resetSpan bytes apart where it is not 0, and at most the level's
// longest span apart where it is.
Lzma2Plan PlanForWorkers(int preset, std::uint64_t entrySize, unsigned workers,
                         std::uint32_t dictionaryCap, std::size_t resetSpan = 0) {
    LevelTuning tuning = TuningFor(preset);
    if (tuning.Dictionary > dictionaryCap) {
        tuning.Dictionary = dictionaryCap;
        tuning.LargestChunk =
            std::min<std::size_t>(tuning.LargestChunk, 2 * std::size_t{dictionaryCap});
        tuning.LargestPrimedChunk = std::min(tuning.LargestPrimedChunk, tuning.LargestChunk);
        tuning.SmallestPrime = std::min<std::size_t>(tuning.SmallestPrime, dictionaryCap);
    }
    const std::size_t span = resetSpan > 0 ? resetSpan : tuning.ResetSpan;
    Lzma2Plan plan;
    plan.Preset = preset;
    plan.EntrySize = entrySize;
    plan.PlannedWorkers = workers;
    const bool known = entrySize != UINT64_MAX;
    const std::uint64_t size = std::max<std::uint64_t>(entrySize, 1);
    const bool primed = workers >= 3 || (tuning.CheapPrime && workers >= 2);
    std::size_t largest = primed ? tuning.LargestPrimedChunk : tuning.LargestChunk;
    if (primed && span > 0) {
        // A chunk between two resets would only pay for its prime.
        largest = std::min(largest, span);
    }
    std::uint64_t chunk = largest;
    if (known && size < tuning.SmallestSplit) {
        chunk = size;
    } else if (known) {
        // A last round that leaves workers idle takes as long as a full one,
        // so the entry is cut into equal chunks that fill every round.
        std::uint64_t rounds = 1;
        for (;;) {
            chunk = (size + workers * rounds - 1) / (workers * rounds);
            if (chunk <= largest) {
                break;
            }
            ++rounds;
        }
        if (primed) {
            chunk = std::min<std::uint64_t>(
                std::max<std::uint64_t>(chunk, tuning.SmallestPrimedChunk), size);
        }
    }
    const std::uint64_t chunks = known ? (size + chunk - 1) / chunk : workers;
    plan.ChunkSize = static_cast<std::size_t>(chunk);
    plan.Workers = static_cast<unsigned>(std::min<std::uint64_t>(workers, chunks));
    std::uint64_t prime = 0;
    if (primed && chunks > 1) {
        prime = tuning.CheapPrime ? tuning.Dictionary
                                  : std::max<std::uint64_t>(tuning.SmallestPrime,
                                                            chunk * tuning.PrimePercent / 100);
    }
    // The dictionary covers the prime and the chunk, as far as the level
    // reaches; a prime beyond the dictionary would only cost time.
    const std::uint64_t dictionary =
        std::min<std::uint64_t>({tuning.Dictionary, prime + chunk, size});
    plan.Dictionary = std::max(static_cast<std::uint32_t>(dictionary), SmallestDictionary);
    plan.Prime = static_cast<std::size_t>(std::min<std::uint64_t>(prime, plan.Dictionary));
    if (plan.Prime > 0 && span > 0) {
        // No part between resets is longer than the span, so that a span
        // chosen for the cores gives each a part.
        plan.ResetEveryChunks = static_cast<unsigned>(std::max<std::uint64_t>(span / chunk, 1));
        const std::uint64_t between = std::uint64_t{plan.ResetEveryChunks} * chunk;
        const bool mayChoose = resetSpan == 0 && tuning.ShortestResetSpan > 0 &&
                               tuning.ShortestResetSpan < tuning.ResetSpan &&
                               size > tuning.ShortestResetSpan;
        if (mayChoose) {
            plan.ShortestResetSpan = tuning.ShortestResetSpan;
            plan.LongestResetSpan = tuning.ResetSpan;
        }
        // A decoder that splits a stream at its resets takes a part only up
        // to four times the announced dictionary rounded up to a power of
        // two, so the header announces more than the encoders use: half the
        // longest part, which no span chosen later exceeds.
        if (size > between || mayChoose) {
            plan.EncoderDictionary = plan.Dictionary;
            plan.Dictionary = static_cast<std::uint32_t>(
                std::max<std::uint64_t>(plan.Dictionary, std::min(between, size) / 2));
        }
        if (plan.ResetEveryChunks == 1) {
            // Every chunk starts afresh: reading primes would be wasted.
            plan.Prime = 0;
            plan.ResetEveryChunks = 0;
        }
    }
    return plan;
}

// A plan of `workers` workers cutting a known entry into chunks of `chunk`
// bytes, each but the first primed with `prime` bytes.
Lzma2Plan PlanOfChunks(int preset, std::uint64_t size, unsigned workers, std::uint64_t chunk,
                       std::uint64_t prime, std::uint32_t levelDictionary) {
    Lzma2Plan plan;
    plan.Preset = preset;
    plan.EntrySize = size;
    plan.PlannedWorkers = workers;
    const std::uint64_t chunks = (size + chunk - 1) / chunk;
    plan.ChunkSize = static_cast<std::size_t>(chunk);
    plan.Workers = static_cast<unsigned>(std::min<std::uint64_t>(workers, chunks));
    const std::uint64_t dictionary =
        std::min<std::uint64_t>({levelDictionary, prime + chunk, size});
    plan.Dictionary = std::max(static_cast<std::uint32_t>(dictionary), SmallestDictionary);
    plan.Prime =
        chunks > 1 ? static_cast<std::size_t>(std::min<std::uint64_t>(prime, plan.Dictionary)) : 0;
    return plan;
}

// The plan's time in bytes one worker encodes in turn: a binary tree takes
// in a primed byte at about what it costs to compress one.
std::uint64_t CostOf(const Lzma2Plan& plan) {
    const std::uint64_t size = plan.EntrySize;
    const std::uint64_t chunks = (size + plan.ChunkSize - 1) / plan.ChunkSize;
    if (plan.Workers <= 1) {
        return size + (chunks - 1) * plan.Prime;
    }
    const std::uint64_t rounds = (chunks + plan.Workers - 1) / plan.Workers;
    return rounds * (std::uint64_t{plan.ChunkSize} + plan.Prime);
}

// What the encoders reach back over; the header may announce more.
std::uint32_t EncoderDictionaryOf(const Lzma2Plan& plan) {
    return plan.EncoderDictionary > 0 ? plan.EncoderDictionary : plan.Dictionary;
}

// What the plan's workers reach back on average: the prime and half the chunk.
std::uint64_t AverageHistoryOf(const Lzma2Plan& plan) {
    return std::min<std::uint64_t>(plan.Prime + plan.ChunkSize / 2, EncoderDictionaryOf(plan));
}

lzma_options_lzma OptionsFor(const Lzma2Plan& plan) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, static_cast<std::uint32_t>(std::clamp(plan.Preset, 0, 9)));
    options.dict_size = EncoderDictionaryOf(plan);
    return options;
}

// The quickest plan of up to `cores` workers within `memory` whose bytes
// have at least `history` bytes before them on average and whose chunks are
// primed with at least `reach`, so that a long repeat from that far back is
// found from any byte; `whole`, the entry on one worker, where no cut is
// quicker.
Lzma2Plan PlanForHistory(int preset, std::uint64_t size, unsigned cores, std::uint64_t memory,
                         std::uint64_t history, std::uint64_t reach, const Lzma2Plan& whole) {
    const LevelTuning tuning = TuningFor(preset);
    Lzma2Plan best = whole;
    std::uint64_t bestCost = CostOf(whole);
    if (size < tuning.SmallestSplit) {
        return best;
    }
    for (unsigned workers = cores; workers >= 2; --workers) {
        const bool primed = workers >= 3;
        const std::uint64_t largest = primed ? tuning.LargestPrimedChunk : tuning.LargestChunk;
        // More rounds of smaller chunks hold less in memory.
        for (std::uint64_t rounds = 1;; ++rounds) {
            const std::uint64_t chunk = (size + workers * rounds - 1) / (workers * rounds);
            if (chunk < tuning.SmallestPrimedChunk) {
                break;
            }
            if (chunk > largest) {
                continue;
            }
            std::uint64_t prime = primed
                                      ? std::max<std::uint64_t>(tuning.SmallestPrime,
                                                                chunk * tuning.PrimePercent / 100)
                                      : 0;
            if (prime + chunk / 2 < history) {
                prime = history - chunk / 2;
            }
            prime = std::max(prime, reach);
            const Lzma2Plan plan =
                PlanOfChunks(preset, size, workers, chunk, prime, tuning.Dictionary);
            if (AverageHistoryOf(plan) < history || plan.Prime < reach ||
                plan.Workers * Lzma2WorkerMemory(plan) > memory) {
                continue;
            }
            const std::uint64_t cost = CostOf(plan);
            if (cost < bestCost) {
                best = plan;
                bestCost = cost;
            }
        }
    }
    return best;
}

[[noreturn]] void FailLzma(const std::string& archivePath, lzma_ret status) {
    if (status == LZMA_MEM_ERROR) {
        throw std::bad_alloc();
    }
    Fail(archivePath,
         "the LZMA2 encoder failed (" + std::to_string(static_cast<int>(status)) + ")");
}

// The chunk as LZMA2 packets that hold it uncompressed, then the end
// marker. It resets the dictionary only where the plan resets it anyway: a
// primed chunk after this one may reach back past it.
Bytes StoredChunk(const Bytes& chunk, bool resetsDictionary) {
    Bytes out;
    out.reserve(chunk.size() + chunk.size() / UncompressedPacketMax * 3 + 4);
    for (std::size_t at = 0; at < chunk.size(); at += UncompressedPacketMax) {
        const std::size_t size = std::min(UncompressedPacketMax, chunk.size() - at);
        out.push_back(at == 0 && resetsDictionary ? 0x01 : 0x02);
        out.push_back(static_cast<std::uint8_t>((size - 1) >> 8));
        out.push_back(static_cast<std::uint8_t>((size - 1) & 0xFF));
        out.insert(out.end(), chunk.begin() + static_cast<std::ptrdiff_t>(at),
                   chunk.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    out.push_back(0x00);
    return out;
}

void* AllocateTable(void*, std::size_t count, std::size_t size) {
    return AllocateLargeTable(count * size);
}

void FreeTable(void*, void* table) {
    FreeLargeTable(table);
}

const lzma_allocator TableAllocator = {AllocateTable, FreeTable, nullptr};

class LzmaStream {
public:
    LzmaStream() { Stream.allocator = &TableAllocator; }
    ~LzmaStream() { lzma_end(&Stream); }
    LzmaStream(const LzmaStream&) = delete;
    LzmaStream& operator=(const LzmaStream&) = delete;
    lzma_stream* Get() { return &Stream; }

private:
    lzma_stream Stream = LZMA_STREAM_INIT;
};

// Encoders handed from chunk to chunk: liblzma keeps a stream's tables when
// it is started again with the same dictionary, so a chunk pays only for
// clearing the hash heads, not for allocating and faulting in its tables.
class EncoderPool {
public:
    std::unique_ptr<LzmaStream> Take() {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Idle.empty()) {
            return std::make_unique<LzmaStream>();
        }
        std::unique_ptr<LzmaStream> stream = std::move(Idle.back());
        Idle.pop_back();
        return stream;
    }

    void Give(std::unique_ptr<LzmaStream> stream) {
        std::lock_guard<std::mutex> lock(Mutex);
        Idle.push_back(std::move(stream));
    }

private:
    std::mutex Mutex;
    std::vector<std::unique_ptr<LzmaStream>> Idle;
};

bool ResetsDictionary(const Lzma2Plan& plan, std::uint64_t index) {
    return index == 0 || plan.Prime == 0 ||
           (plan.ResetEveryChunks > 0 && index % plan.ResetEveryChunks == 0);
}

// The decoder holds only what it wrote since the last reset, so a prime may
// not reach back past it.
std::size_t UsablePrime(const Lzma2Plan& plan, const ChunkJob& job) {
    if (ResetsDictionary(plan, job.Index)) {
        return 0;
    }
    if (plan.ResetEveryChunks == 0) {
        return job.Prime.size();
    }
    const std::uint64_t sinceReset =
        (job.Index % plan.ResetEveryChunks) * std::uint64_t{plan.ChunkSize};
    return static_cast<std::size_t>(std::min<std::uint64_t>(job.Prime.size(), sinceReset));
}

Bytes CompressChunk(const ChunkJob& job, const Lzma2Plan& plan, const lzma_options_lzma& options,
                    EncoderPool& pool, const std::string& archivePath) {
    const Bytes& chunk = job.Chunk;
    const std::size_t prime = UsablePrime(plan, job);
    const std::uint8_t* primeStart = job.Prime.data() + (job.Prime.size() - prime);
    // Noise that repeats what came before is not noise to the encoder.
    if (LooksIncompressible(chunk.data(), chunk.size()) &&
        !RepeatsWithin(primeStart, prime, chunk.data(), chunk.size())) {
        return StoredChunk(chunk, ResetsDictionary(plan, job.Index));
    }
    const bool wholeEntry =
        plan.Workers == 1 && job.Index == 0 && prime == 0 && plan.EntrySize == chunk.size();
    if (OwnEncoderServes(plan.Preset) ||
        OwnOptimalEncoderServes(plan.Preset, chunk.size(), wholeEntry)) {
        return EncodeLzma2Chunk({primeStart, prime, chunk.data(), chunk.size(),
                                 ResetsDictionary(plan, job.Index), EncoderDictionaryOf(plan),
                                 plan.Preset});
    }
    lzma_options_lzma own = options;
    if (prime > 0) {
        own.preset_dict = primeStart;
        own.preset_dict_size = static_cast<std::uint32_t>(prime);
    }
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &own}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::unique_ptr<LzmaStream> encoder = pool.Take();
    lzma_stream* stream = encoder->Get();
    const lzma_ret started = lzma_raw_encoder(stream, filters);
    if (started != LZMA_OK) {
        FailLzma(archivePath, started);
    }
    Bytes out(lzma_stream_buffer_bound(chunk.size()));
    stream->next_in = chunk.data();
    stream->avail_in = chunk.size();
    stream->next_out = out.data();
    stream->avail_out = out.size();
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK && stream->avail_out > 0) {
        status = lzma_code(stream, LZMA_FINISH);
    }
    if (status != LZMA_STREAM_END) {
        FailLzma(archivePath, status == LZMA_OK ? LZMA_BUF_ERROR : status);
    }
    out.resize(out.size() - stream->avail_out);
    pool.Give(std::move(encoder));
    out.shrink_to_fit(); // it waits its turn to be written; hold only what it needs
    return out;
}

// The order-0 entropy of the bytes. Below about 7.8 bits the literal coder
// alone saves more than the probe asks for, so the costly trial encoding is
// only needed for samples that look like noise.
double LiteralBitsPerByte(const std::uint8_t* data, std::size_t size) {
    std::size_t counts[256] = {};
    for (std::size_t i = 0; i < size; ++i) {
        ++counts[data[i]];
    }
    double bits = 0;
    for (const std::size_t count : counts) {
        if (count > 0) {
            const double share = static_cast<double>(count) / static_cast<double>(size);
            bits -= share * std::log2(share);
        }
    }
    return bits;
}

// The bytes already read from the front of a source, then the rest of it.
class HeadFirstSource final : public ByteSource {
public:
    HeadFirstSource(Bytes head, ByteSource& rest) : Head(std::move(head)), Rest(rest) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        if (Used < Head.size()) {
            const std::size_t count = std::min(size, Head.size() - Used);
            std::copy_n(Head.data() + Used, count, buffer);
            Used += count;
            if (Used == Head.size()) {
                Bytes().swap(Head); // the chunks hold their own copies
                Used = 0;
            }
            return count;
        }
        return Rest.Read(buffer, size);
    }

    std::string FilePath() const override { return Rest.FilePath(); }

private:
    Bytes Head;
    std::size_t Used = 0;
    ByteSource& Rest;
};

} // namespace

Lzma2Plan PlanLzma2(int level, std::uint64_t entrySize, const EncoderBudget& budget) {
    const int preset = std::clamp(level, 1, 9);
    const bool binaryTrees = !TuningFor(preset).CheapPrime;
    // Cut entries at Normal and up hold no more than twice one stream's
    // encoder: more chunks in flight would buy time with memory alone.
    // Level 4's small dictionary leaves its chunks small already.
    const bool sized = entrySize != UINT64_MAX && entrySize >= SmallestEntryCutForHistory;
    const std::uint64_t splitMemory =
        preset >= 5 && sized ? std::min(budget.MemoryBytes, Lzma2MemoryCeiling(preset, entrySize))
                             : budget.MemoryBytes;
    const auto fits = [](const Lzma2Plan& plan, std::uint64_t memory) {
        return plan.Workers * Lzma2WorkerMemory(plan) <= memory;
    };
    std::uint32_t cap = UINT32_MAX;
    Lzma2Plan whole = PlanForWorkers(preset, entrySize, 1, cap);
    while (!fits(whole, budget.MemoryBytes) && whole.Dictionary > SmallestCappedDictionary) {
        cap = std::max<std::uint32_t>(whole.Dictionary / 2, SmallestCappedDictionary);
        whole = PlanForWorkers(preset, entrySize, 1, cap);
    }
    // Binary trees prime with only a share of what the dictionary would
    // reach, and on two cores not at all: where the entry repeats from
    // further back, one worker with the whole dictionary keeps it within a
    // percent of one stream, primed across its chunks where that fits.
    Lzma2Plan primedWhole = whole;
    primedWhole.Prime = whole.Dictionary;
    const std::size_t wholePrime = fits(primedWhole, budget.MemoryBytes) ? primedWhole.Prime : 0;
    const auto keepWholeInReserve = [&](Lzma2Plan& plan) {
        if (binaryTrees && whole.Dictionary > plan.Dictionary) {
            plan.WholeChunkSize = whole.ChunkSize;
            plan.WholePrime = wholePrime;
            plan.EncoderDictionary = plan.Dictionary;
            plan.Dictionary = whole.Dictionary;
            plan.PlannedWorkers = std::max(budget.Workers, 1u);
            plan.SplitMemory = sized ? splitMemory : 0;
        }
    };
    if (binaryTrees && sized && cap == UINT32_MAX) {
        Lzma2Plan reserve = whole;
        reserve.Prime = whole.ChunkSize < entrySize ? wholePrime : 0;
        Lzma2Plan plan = PlanForHistory(preset, entrySize, std::max(budget.Workers, 1u),
                                        splitMemory, 0, 0, reserve);
        if (plan.Workers <= 1) {
            return whole;
        }
        keepWholeInReserve(plan);
        return plan;
    }
    // Fewer workers when the memory does not hold them all; one always runs,
    // with a smaller dictionary if it must, rather than fail for memory.
    for (unsigned workers = std::max(budget.Workers, 1u); workers > 1; --workers) {
        Lzma2Plan plan = PlanForWorkers(preset, entrySize, workers, UINT32_MAX);
        if (!fits(plan, splitMemory)) {
            continue;
        }
        keepWholeInReserve(plan);
        return plan;
    }
    return whole;
}

std::uint64_t Lzma2MemoryCeiling(int level, std::uint64_t entrySize) {
    Lzma2Plan stream;
    stream.Preset = std::clamp(level, 1, 9);
    stream.Dictionary = static_cast<std::uint32_t>(std::max<std::uint64_t>(
        std::min<std::uint64_t>(TuningFor(stream.Preset).Dictionary, entrySize),
        SmallestDictionary));
    lzma_options_lzma options = OptionsFor(stream);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    return 2 * lzma_raw_encoder_memusage(filters);
}

Lzma2Plan Lzma2CutForHistory(const Lzma2Plan& plan, std::uint64_t history, std::uint64_t reach) {
    Lzma2Plan chosen = plan;
    chosen.WholeChunkSize = 0;
    chosen.WholePrime = 0;
    if (plan.WholeChunkSize == 0) {
        return chosen;
    }
    Lzma2Plan whole = chosen;
    whole.Workers = 1;
    whole.ChunkSize = plan.WholeChunkSize;
    whole.Prime = plan.WholePrime;
    whole.EncoderDictionary = 0;
    whole.ResetEveryChunks = 0;
    if (history <= AverageHistoryOf(plan) && reach <= EncoderDictionaryOf(plan)) {
        return chosen;
    }
    if (plan.EntrySize == UINT64_MAX || plan.SplitMemory == 0) {
        return whole;
    }
    Lzma2Plan cut = PlanForHistory(plan.Preset, plan.EntrySize, plan.PlannedWorkers,
                                   plan.SplitMemory, history, reach, whole);
    if (cut.Workers <= 1) {
        return whole;
    }
    // The header announces the whole dictionary already.
    cut.EncoderDictionary = cut.Dictionary;
    cut.Dictionary = plan.Dictionary;
    return cut;
}

Lzma2Plan PlanResetsForHead(const Lzma2Plan& plan, const std::uint8_t* head, std::size_t size) {
    Lzma2Plan kept = plan;
    kept.ShortestResetSpan = 0;
    kept.LongestResetSpan = 0;
    const std::uint32_t dictionary = EncoderDictionaryOf(plan);
    if (plan.ShortestResetSpan == 0 || size < ResetProbeSize(dictionary)) {
        return kept;
    }
    // Nothing in noise reaches back, so a reset there costs nothing; only a
    // head that would compress is worth encoding twice.
    const ResetCost cost =
        LooksIncompressible(head, size) ? ResetCost{} : MeasureResetCost(head, size, dictionary);
    const bool known = plan.EntrySize != UINT64_MAX;
    const std::uint64_t entry = std::max<std::uint64_t>(plan.EntrySize, 1);
    // The shortest span whose resets cost little, unless a longer one still
    // leaves each core a part of its own to unpack. Parts of four
    // dictionaries, as other 7z tools write them at these levels, pay no more
    // for their resets than theirs: the cores get parts that long even where
    // they are too few to go round.
    const std::uint64_t matchedPart = 4 * std::uint64_t{dictionary};
    const auto partOf = [](const Lzma2Plan& candidate) {
        return std::uint64_t{std::max(candidate.ResetEveryChunks, 1u)} * candidate.ChunkSize;
    };
    std::optional<Lzma2Plan> cheap;
    std::optional<Lzma2Plan> affordable;
    std::optional<Lzma2Plan> busy;
    Lzma2Plan longest = kept;
    for (std::size_t span = plan.ShortestResetSpan; span <= plan.LongestResetSpan; span *= 2) {
        Lzma2Plan candidate =
            PlanForWorkers(plan.Preset, plan.EntrySize, plan.PlannedWorkers, UINT32_MAX, span);
        const std::uint64_t part = partOf(candidate);
        const std::uint64_t parts = (entry + part - 1) / part;
        if (!busy || !known || parts >= plan.PlannedWorkers || part <= matchedPart) {
            busy = candidate;
        }
        if (!cheap && ResetsCheap(cost, part)) {
            cheap = candidate;
        }
        if (!affordable && ResetsAffordable(cost, part)) {
            affordable = candidate;
        }
        longest = candidate;
    }
    Lzma2Plan chosen = *busy;
    if (cheap && partOf(*cheap) < partOf(chosen)) {
        chosen = *cheap;
    }
    // The cores get their parts only for up to a percent of the archive.
    if (!ResetsAffordable(cost, partOf(chosen))) {
        chosen = affordable ? *affordable : longest;
    }
    // The header announces what was planned first; a plan it does not cover
    // (or that needs more memory) is not taken.
    if (EncoderDictionaryOf(chosen) != dictionary || chosen.Dictionary > plan.Dictionary ||
        Lzma2WorkerMemory(chosen) > Lzma2WorkerMemory(plan)) {
        return kept;
    }
    chosen.EncoderDictionary = dictionary;
    chosen.Dictionary = plan.Dictionary;
    return chosen;
}

std::uint64_t Lzma2WorkerMemory(const Lzma2Plan& plan) {
    lzma_options_lzma options = OptionsFor(plan);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const std::uint64_t encoder = lzma_raw_encoder_memusage(filters);
    // Two jobs queued per worker, each a chunk and its prime, and a result.
    return encoder + 3 * std::uint64_t{plan.ChunkSize} + 2 * std::uint64_t{plan.Prime};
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

bool DecodesLzma2WhileWritten(const Lzma2Plan& plan) {
    return OwnEncoderServes(plan.Preset);
}

unsigned ChunkDecodingThreads(const Lzma2Plan& plan, const EncoderBudget& budget) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 0);
    options.dict_size = plan.Dictionary;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // A decoder's dictionary, the packets it decodes and the prime it starts from.
    const std::uint64_t perThread = lzma_raw_decoder_memusage(filters) +
                                    2 * std::uint64_t{plan.ChunkSize} + std::uint64_t{plan.Prime};
    const std::uint64_t encoders = std::uint64_t{plan.Workers} * Lzma2WorkerMemory(plan);
    const std::uint64_t left = budget.MemoryBytes > encoders ? budget.MemoryBytes - encoders : 0;
    // Decoding is several times faster than encoding: one thread per
    // encoder keeps up, and takes the last round of chunks at once.
    const unsigned wanted = std::max(std::min(plan.Workers, budget.Workers), 1u);
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(left / std::max<std::uint64_t>(perThread, 1), 1, wanted));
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
        if (LiteralBitsPerByte(data + offset, ProbeSize) < 7.8) {
            return false;
        }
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

namespace {

PackedStream WriteInChunks(ByteSource& content, OutputFile& out, const Lzma2Plan& plan,
                           Lzma2ChunkDecoders* decoders) {
    const lzma_options_lzma options = OptionsFor(plan);
    EncoderPool pool;
    PackedStream packed;
    PackedCounter counter(out);
    // Every chunk's stream ends with the end marker; each is dropped so that
    // the streams join into one, which gets its own marker at the end. A
    // stream of no chunks is that marker alone, as decoders expect.
    const std::string& archivePath = out.ArchivePath();
    packed.UnpackSize = CompressInChunks(
        archivePath, content, plan.ChunkSize, plan.Prime, plan.Workers,
        [&](const ChunkJob& job) { return CompressChunk(job, plan, options, pool, archivePath); },
        [&](Bytes& compressed) {
            out.Write(compressed.data(), compressed.size() - 1);
            if (decoders != nullptr) {
                decoders->Written(std::move(compressed));
            }
        },
        [&](const Bytes& chunk) {
            const std::uint32_t crc = UpdateCrc32(0, chunk.data(), chunk.size());
            packed.Crc = CombineCrc32(packed.Crc, crc, chunk.size());
            if (decoders != nullptr) {
                decoders->Read(chunk, crc);
            }
        });
    const std::uint8_t endMarker = 0x00;
    out.Write(&endMarker, 1);
    packed.PackSize = counter.Written();
    return packed;
}

// The plan on the entry as it turned out: where its head repeats from
// further back than the chunks reach, or a piece of it needs more history
// than they give, the quickest cut that gives it, or one worker with the
// whole dictionary.
Lzma2Plan ChosenPlan(const Lzma2Plan& plan, const Bytes& head) {
    // Long repeats from beyond the chunks' reach: the least reach, doubling,
    // that no longer misses them.
    std::uint64_t reach = 0;
    if (FarRepeatsPay(head.data(), head.size(), plan.EncoderDictionary,
                      plan.Prime > 0 ? 0 : plan.ChunkSize)) {
        reach = 2 * std::uint64_t{plan.EncoderDictionary};
        while (reach < head.size() && FarRepeatsPay(head.data(), head.size(), reach)) {
            reach *= 2;
        }
        reach = std::min<std::uint64_t>(reach, head.size());
    }
    std::uint64_t needed = 0;
    if (plan.SplitMemory > 0 && reach < head.size()) {
        needed = NeededHistory(head.data(), head.size(), plan.Preset, plan.PlannedWorkers);
    }
    return Lzma2CutForHistory(plan, needed, reach);
}

PackedStream WriteWithPlan(ByteSource& content, OutputFile& out, const Lzma2Plan& plan,
                           const std::function<Lzma2ChunkDecoders*(const Lzma2Plan&)>& decoders) {
    // Where to reset depends on what a reset costs this entry's head; whether
    // to keep the entry whole, on whether its first dictionary's worth
    // repeats from further back than the chunks reach.
    std::size_t headSize = 0;
    if (plan.ShortestResetSpan > 0) {
        headSize = ResetProbeSize(EncoderDictionaryOf(plan));
    } else if (plan.WholeChunkSize > 0) {
        headSize = plan.Dictionary;
    } else {
        return WriteInChunks(content, out, plan, decoders(plan));
    }
    Bytes head(headSize);
    head.resize(content.ReadFully(reinterpret_cast<char*>(head.data()), head.size()));
    const Lzma2Plan chosen = plan.ShortestResetSpan > 0
                                 ? PlanResetsForHead(plan, head.data(), head.size())
                                 : ChosenPlan(plan, head);
    HeadFirstSource source(std::move(head), content);
    return WriteInChunks(source, out, chosen, decoders(chosen));
}

} // namespace

PackedStream WriteLzma2(ByteSource& content, OutputFile& out, const Lzma2Plan& plan) {
    return WriteWithPlan(content, out, plan, [](const Lzma2Plan&) { return nullptr; });
}

Lzma2Written WriteLzma2Decoding(ByteSource& content, OutputFile& out, const Lzma2Plan& plan,
                                const EncoderBudget& budget) {
    Lzma2Written written;
    written.Property = Lzma2DictionaryProperty(plan.Dictionary);
    std::optional<Lzma2ChunkDecoders> decoders;
    written.Packed = WriteWithPlan(content, out, plan, [&](const Lzma2Plan& chosen) {
        decoders.emplace(out.ArchivePath(), written.Property, chosen.Prime,
                         ChunkDecodingThreads(chosen, budget));
        return &*decoders;
    });
    written.Decoded = decoders->Finish();
    return written;
}
