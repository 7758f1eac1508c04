#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Finds runs of a few dozen bytes or more that repeat bytes seen before, at
// far less cost than compressing: bytes are indexed at every Step-th offset
// of a stream, in order, and a sample is then looked up at every offset.
class RepeatIndex {
public:
    // A table for about this many bytes; more may be added, at the cost of
    // forgetting some of the oldest.
    explicit RepeatIndex(std::size_t bytes);

    // The bytes at `offset` of the stream, which follow all indexed so far.
    void Add(const std::uint8_t* data, std::size_t size, std::uint64_t offset);

    // How many bytes of the sample at `offset` repeat indexed bytes whose
    // nearest indexed copy lies more than `beyond` bytes back.
    std::size_t Covered(const std::uint8_t* sample, std::size_t size, std::uint64_t offset,
                        std::uint64_t beyond) const;

private:
    struct Slot {
        std::uint32_t Hash = 0;
        std::uint32_t Offset = UINT32_MAX; // streams are indexed only up to 4 GiB
    };
    std::vector<Slot> Slots;
};

// True when samples across the window repeat, from further back than
// nearReach, enough to make chunks that reach back only that far lose more
// than a percent. Unprimed chunks of unprimedChunk bytes (when not 0) reach
// back only to their own start instead.
bool FarRepeatsPay(const std::uint8_t* window, std::size_t windowSize, std::size_t nearReach,
                   std::size_t unprimedChunk = 0);

// True when the chunk repeats enough of itself or of the prime before it
// that a stored copy would be larger than a compressed one.
bool RepeatsWithin(const std::uint8_t* prime, std::size_t primeSize, const std::uint8_t* chunk,
                   std::size_t chunkSize);
