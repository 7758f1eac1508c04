/*
 * Estimates from a few samples whether data repeats from far enough back to be worth reaching for.
 * A hash table remembers spans at every 16th offset, and each sample is looked up at every
 * position against what came before it. Data must be added in order, up to a sample's start,
 * before that sample is measured. Matches rest on hashes alone, so the result is an estimate and
 * not proof of equal bytes.
 */
#include "FarRepeats.h"

#include <algorithm>
#include <cstring>

namespace {

// A repeat of Span + Step bytes or more always covers an indexed offset.
constexpr std::size_t Span = 32;
constexpr std::size_t Step = 16;
constexpr std::size_t LargestTable = std::size_t{1} << 21;
constexpr std::size_t Samples = 4;
constexpr std::size_t FarSample = 256 << 10;
constexpr std::size_t ChunkSample = 64 << 10;
// Where this share of a sample repeats from beyond reach, reaching it gains
// more than a percent.
constexpr std::size_t FarPercent = 2;
constexpr std::size_t WithinPercent = 5;

std::uint32_t HashOf(const std::uint8_t* at) {
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < Span; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at + i, sizeof word);
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
    }
    return static_cast<std::uint32_t>(hash >> 32);
}

} // namespace

// A power of two, because Slots.size() - 1 serves as the mask. 1 MiB has 65536 indexed offsets and
// gets 131072 slots; from 16 MiB on the table stays at its largest.
RepeatIndex::RepeatIndex(std::size_t bytes) {
    std::size_t slots = 1 << 10;
    while (slots < LargestTable && slots < 2 * (bytes / Step)) {
        slots <<= 1;
    }
    Slots.resize(slots);
}

void RepeatIndex::Add(const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    const std::size_t mask = Slots.size() - 1;
    // Moves to the next multiple of Step in the whole data: at offset 20 it starts 12 bytes in, at
    // 32. A later span overwrites an earlier one in the same slot, so the nearer one is kept.
    std::size_t at = static_cast<std::size_t>((Step - offset % Step) % Step);
    for (; at + Span <= size; at += Step) {
        const std::uint32_t hash = HashOf(data + at);
        Slots[hash & mask] = {hash, static_cast<std::uint32_t>(offset + at)};
    }
}

std::size_t RepeatIndex::Covered(const std::uint8_t* sample, std::size_t size, std::uint64_t offset,
                                 std::uint64_t beyond) const {
    const std::size_t mask = Slots.size() - 1;
    std::size_t covered = 0;
    std::size_t coveredUpTo = 0; // within the sample
    for (std::size_t at = 0; at + Span <= size; ++at) {
        const std::uint32_t hash = HashOf(sample + at);
        const Slot& slot = Slots[hash & mask];
        // The span must end before the position looked up and lie more than beyond bytes back.
        if (slot.Offset == UINT32_MAX || slot.Hash != hash ||
            std::uint64_t{slot.Offset} + Span > offset + at ||
            offset + at - slot.Offset <= beyond) {
            continue;
        }
        // Overlapping matches count once: matches at 0 and 16 add 32 and then 16 bytes, 48 in all.
        const std::size_t from = std::max(at, coveredUpTo);
        covered += at + Span - from;
        coveredUpTo = at + Span;
    }
    return covered;
}

bool FarRepeatsPay(const std::uint8_t* window, std::size_t windowSize, std::size_t nearReach,
                   std::size_t unprimedChunk) {
    const std::size_t sample = std::min(FarSample, windowSize / (2 * Samples));
    // Without chunks, there is nothing to gain if even the last sample starts within nearReach of
    // the window's beginning.
    if (sample < Span + Step || (unprimedChunk == 0 && windowSize <= nearReach + sample)) {
        return false;
    }
    RepeatIndex index(windowSize);
    std::size_t indexed = 0;
    std::size_t covered = 0;
    for (std::size_t k = 1; k <= Samples; ++k) {
        // Samples end at each quarter of the window and are at most an eighth long, so they never
        // overlap and start never falls behind indexed.
        const std::size_t start = windowSize / Samples * k - sample;
        index.Add(window + indexed, start - indexed, indexed);
        indexed = start;
        // With chunks, the distance back to the start of the sample's own chunk: for 1 MiB chunks
        // and a start at 1792 KiB, 768 KiB.
        const std::size_t beyond = unprimedChunk > 0 ? start % unprimedChunk : nearReach;
        covered += index.Covered(window + start, sample, start, beyond);
    }
    return covered * 100 >= FarPercent * Samples * sample;
}

bool RepeatsWithin(const std::uint8_t* prime, std::size_t primeSize, const std::uint8_t* chunk,
                   std::size_t chunkSize) {
    const std::size_t sample = std::min(ChunkSample, chunkSize / (2 * Samples));
    if (sample < Span + Step) {
        return false;
    }
    RepeatIndex index(primeSize + chunkSize);
    index.Add(prime, primeSize, 0);
    std::size_t indexed = 0;
    std::size_t covered = 0;
    for (std::size_t k = 1; k <= Samples; ++k) {
        const std::size_t start = chunkSize / Samples * k - sample;
        // The chunk is numbered as if it followed the prime directly, so one index serves both,
        // and a beyond of 0 lets any earlier span count.
        index.Add(chunk + indexed, start - indexed, primeSize + indexed);
        indexed = start;
        covered += index.Covered(chunk + start, sample, primeSize + start, 0);
    }
    return covered * 100 >= WithinPercent * Samples * sample;
}
