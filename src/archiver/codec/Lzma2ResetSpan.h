#pragma once

#include <cstddef>
#include <cstdint>

// How far apart an LZMA2 stream written in chunks resets its dictionary. A
// decoder can start a part of the stream only at a reset, so short spans let
// every core unpack; each reset costs what the bytes after it would have
// matched before it, which text pays and tables hardly do.

// What one reset costs on a sample: the sample's bytes after the cut, their
// packed size when they may reach back past it, and how many bytes more the
// dictionary's worth after the cut takes when it may not, estimated from
// what the sample lost.
struct ResetCost {
    std::size_t SampleSize = 0;
    std::size_t PackedSize = 0;
    std::size_t ExtraSize = 0;
};

// How much of the entry's head a measure for this dictionary reads.
std::size_t ResetProbeSize(std::uint32_t dictionary);

// Encodes a sample of the head's bytes after its first dictionary's worth
// twice with our fast encoder: once reaching back into what came before,
// once from a reset. The head holds at least ResetProbeSize bytes.
ResetCost MeasureResetCost(const std::uint8_t* head, std::size_t size, std::uint32_t dictionary);

// The share by which resets this many bytes apart make the stream larger.
double ResetShare(const ResetCost& cost, std::uint64_t span);

// Whether resets this far apart cost at most about half a percent.
bool ResetsCheap(const ResetCost& cost, std::uint64_t span);

// Whether resets this far apart cost at most about a percent: the most
// that unpacking on more cores may cost an archive.
bool ResetsAffordable(const ResetCost& cost, std::uint64_t span);
