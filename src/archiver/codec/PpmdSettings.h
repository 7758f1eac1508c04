#pragma once

#include "ArchiverOptions.h"
#include "Bytes.h"

#include <cstdint>
#include <optional>

// What a PPMd stream is coded with, as its 5 property bytes say in 7z: the
// model order, then the model memory, 32 bits little-endian.
struct PpmdSettings {
    unsigned Order = 6;
    std::uint32_t MemorySize = 16u << 20;
};

// The order and memory for a level (1 to 9) as 7z's own tool picks them;
// an entry of known size (UINT64_MAX: unknown) small enough for a model 16
// times its size gets that memory, rounded up to a power of two from 64 KiB.
// Where the budget cannot hold two such models (the encoder's and the
// check's), the memory is halved until it can, down to 1 MiB: a smaller
// model compresses a little less, which beats failing for memory.
PpmdSettings PlanPpmd(int level, std::uint64_t entrySize, const EncoderBudget& budget);

Bytes PpmdPropertiesOf(const PpmdSettings& settings);
// Nothing where the properties are not 5 bytes or lie outside the
// model's limits.
std::optional<PpmdSettings> PpmdSettingsFrom(const Bytes& properties);
