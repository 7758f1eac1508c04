#include "Lzma2ResetSpan.h"

#include "lzma/Lzma2Chunker.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

namespace {

// What a reset loses lies in the first dictionary's worth after it, where
// the stream that kept its dictionary still reaches back past the cut, and
// most of it near the cut, where the reset stream has the least history of
// its own. The entry's chunks wait for the measure, so it samples only a
// quarter of that dictionary's worth, which sees about half the loss
// (measured: 1.4-2.7 times less on text, tables, logs and programs).
constexpr std::size_t SmallestSample = 1 << 16;
constexpr std::size_t LargestSample = 1 << 20;
constexpr std::size_t SampleShareOfDictionary = 4;
constexpr std::size_t LossBeyondTheSample = 2;
constexpr double CheapShare = 0.005;
constexpr double AffordableShare = 0.01;

std::size_t SampleSizeFor(std::uint32_t dictionary) {
    return std::clamp<std::size_t>(dictionary / SampleShareOfDictionary, SmallestSample,
                                   LargestSample);
}

} // namespace

std::size_t ResetProbeSize(std::uint32_t dictionary) {
    return std::size_t{dictionary} + SampleSizeFor(dictionary);
}

ResetCost MeasureResetCost(const std::uint8_t* head, std::size_t size, std::uint32_t dictionary) {
    if (size < ResetProbeSize(dictionary)) {
        throw std::invalid_argument("a reset's cost is measured on a longer head");
    }
    // Level 1 settings stand for every level that measures: what a reset
    // loses is what lies behind it, whichever match finder looks.
    const std::size_t sampleSize = SampleSizeFor(dictionary);
    const std::uint8_t* sample = head + dictionary;
    // The two encodings run side by side: the entry's chunks wait for them.
    Bytes reset;
    std::exception_ptr failure;
    std::thread resetting([&] {
        try {
            reset = EncodeLzma2Chunk({nullptr, 0, sample, sampleSize, true, dictionary, 1});
        } catch (...) {
            failure = std::current_exception();
        }
    });
    Bytes primed;
    try {
        primed = EncodeLzma2Chunk({head, dictionary, sample, sampleSize, false, dictionary, 1});
    } catch (...) {
        resetting.join();
        throw;
    }
    resetting.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
    ResetCost cost;
    cost.SampleSize = sampleSize;
    cost.PackedSize = primed.size();
    cost.ExtraSize =
        reset.size() > primed.size() ? (reset.size() - primed.size()) * LossBeyondTheSample : 0;
    return cost;
}

double ResetShare(const ResetCost& cost, std::uint64_t span) {
    if (cost.PackedSize == 0 || span == 0) {
        return 0;
    }
    const double packedPerSpan = static_cast<double>(cost.PackedSize) * static_cast<double>(span) /
                                 static_cast<double>(cost.SampleSize);
    return static_cast<double>(cost.ExtraSize) / packedPerSpan;
}

bool ResetsCheap(const ResetCost& cost, std::uint64_t span) {
    return ResetShare(cost, span) <= CheapShare;
}

bool ResetsAffordable(const ResetCost& cost, std::uint64_t span) {
    return ResetShare(cost, span) <= AffordableShare;
}
