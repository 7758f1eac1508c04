/*
 * Chooses the order and memory of a PPMd model from level, entry size and budget, and turns that
 * pair into its five property bytes and back, so that the decoder builds the same model as the
 * encoder.
 */
#include "PpmdSettings.h"

#include "PpmdModel.h"

#include <algorithm>

namespace {

constexpr unsigned OrderOfLevel[10] = {3, 4, 4, 5, 5, 6, 8, 16, 24, 32};
// The model takes this many times the entry's size before it is lowered.
constexpr std::uint64_t MemoryPerInputByte = 16;
// However little memory there is, a model this large is still taken.
constexpr std::uint32_t SmallestCappedMemory = 1u << 20;

} // namespace

PpmdSettings PlanPpmd(int level, std::uint64_t entrySize, const EncoderBudget& budget) {
    // Level 0 counts as 1, so the table's first entry is not reached from here.
    const int clamped = std::clamp(level, 1, 9);
    PpmdSettings settings;
    settings.Order = OrderOfLevel[clamped];
    settings.MemorySize = std::uint32_t{1} << (clamped + 19);
    // At level 6, 100,000 bytes lower 32 MiB to 2 MiB: a sixteenth of 1 MiB is only 65,536.
    if (settings.MemorySize / MemoryPerInputByte > entrySize) {
        for (unsigned bits = 16; bits <= 31; ++bits) {
            const std::uint32_t memory = std::uint32_t{1} << bits;
            if (entrySize <= memory / MemoryPerInputByte) {
                settings.MemorySize = std::min(settings.MemorySize, memory);
                break;
            }
        }
    }
    // The product is taken in 64 bits so that it cannot wrap. Models already at or below 1 MiB
    // stay as they are, even over budget.
    while (2 * std::uint64_t{settings.MemorySize} > budget.MemoryBytes &&
           settings.MemorySize > SmallestCappedMemory) {
        settings.MemorySize /= 2;
    }
    return settings;
}

Bytes PpmdPropertiesOf(const PpmdSettings& settings) {
    Bytes properties{static_cast<std::uint8_t>(settings.Order)};
    for (int i = 0; i < 4; ++i) {
        properties.push_back(static_cast<std::uint8_t>(settings.MemorySize >> (8 * i)));
    }
    return properties;
}

std::optional<PpmdSettings> PpmdSettingsFrom(const Bytes& properties) {
    if (properties.size() != 5) {
        return std::nullopt;
    }
    PpmdSettings settings;
    settings.Order = properties[0];
    // Clears the default of 16 MiB, whose bit would otherwise survive the ORs below.
    settings.MemorySize = 0;
    for (int i = 0; i < 4; ++i) {
        settings.MemorySize |= std::uint32_t{properties[1 + i]} << (8 * i);
    }
    // PpmdModel requires these limits of its caller, so values read from an archive are checked
    // here.
    if (settings.Order < PpmdMinOrder || settings.Order > PpmdMaxOrder ||
        settings.MemorySize < PpmdMinMemory || settings.MemorySize > PpmdMaxMemory) {
        return std::nullopt;
    }
    return settings;
}
