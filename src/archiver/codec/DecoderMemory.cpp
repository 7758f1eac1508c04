/*
 * Settles what memory an LZMA, LZMA2 or PPMd decoder will claim, judging by its coded properties.
 * A dictionary is first cut towards the unpack size and only the rest is held against the budget,
 * so a small stream that declares a huge dictionary still passes. The cut exists only in the
 * returned bytes, so the decoder has to be started with those.
 */
#include "DecoderMemory.h"

#include "Failure.h"
#include "PpmdSettings.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
// liblzma's smallest dictionary.
constexpr std::uint64_t SmallestDictionary = 4096;

// Property 0 gives 2 << 11, or 4 KiB, and property 1 gives 3 << 11, or 6 KiB. Property 40 would
// come to 4 GiB, one more than 32 bits hold, hence the fixed value.
std::uint64_t Lzma2DictionaryOf(std::uint8_t property) {
    if (property >= 40) {
        return 0xFFFFFFFFu;
    }
    return std::uint64_t{2u | (property & 1u)} << (property / 2 + 11);
}

// Rounds up, so 64 MiB and one byte reads as 65 MiB.
std::string InMiB(std::uint64_t bytes) {
    return std::to_string((bytes + MiB - 1) / MiB) + " MiB";
}

[[noreturn]] void FailForMemory(const std::string& archivePath, const std::string& role,
                                const std::string& what, std::uint64_t needed,
                                const EncoderBudget& budget) {
    Fail(archivePath,
         role + " needs " + what + " of " + InMiB(needed) + " to be unpacked, more than the " +
             InMiB(budget.MemoryBytes) + " this run may use",
         ExitOutOfMemory);
}

} // namespace

Bytes FitDecoderToBudget(DecoderKind kind, const Bytes& properties, std::uint64_t unpackSize,
                         const EncoderBudget& budget, const std::string& archivePath,
                         const std::string& role) {
    const std::uint64_t enough = std::max(unpackSize, SmallestDictionary);
    Bytes fitted = properties;
    std::uint64_t dictionary = 0;
    if (kind == DecoderKind::Lzma && properties.size() == 5) {
        for (int i = 0; i < 4; ++i) {
            dictionary |= std::uint64_t{properties[1 + i]} << (8 * i);
        }
        if (dictionary > enough) {
            dictionary = enough;
            for (int i = 0; i < 4; ++i) {
                fitted[1 + i] = static_cast<std::uint8_t>(dictionary >> (8 * i));
            }
        }
    } else if (kind == DecoderKind::Lzma2 && properties.size() == 1 && properties[0] <= 40) {
        // Steps down while the next smaller size still suffices: for 5000 bytes it stops at
        // property 1 (6144), as property 0 gives only 4096.
        while (fitted[0] > 0 &&
               Lzma2DictionaryOf(static_cast<std::uint8_t>(fitted[0] - 1)) >= enough) {
            --fitted[0];
        }
        dictionary = Lzma2DictionaryOf(fitted[0]);
    } else if (kind == DecoderKind::Ppmd) {
        if (const std::optional<PpmdSettings> settings = PpmdSettingsFrom(properties)) {
            if (settings->MemorySize > budget.MemoryBytes) {
                FailForMemory(archivePath, role, "a PPMd model", settings->MemorySize, budget);
            }
        }
        return fitted;
    }
    // Still 0 for other decoders and for properties of an unexpected shape, which pass unchanged.
    if (dictionary > budget.MemoryBytes) {
        FailForMemory(archivePath, role,
                      std::string("an ") + (kind == DecoderKind::Lzma ? "LZMA" : "LZMA2") +
                          " dictionary",
                      dictionary, budget);
    }
    return fitted;
}
