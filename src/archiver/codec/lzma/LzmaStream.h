#pragma once

#include "Bytes.h"

#include <cstdint>
#include <optional>

// The whole of `data` as one raw LZMA stream of our fast encoder, without
// an end marker (7z gives the size), coded with the properties of
// Lzma::PropertiesByte and a dictionary of at least `dictionary` bytes.
// Empty when the data does not fit the one packet the encoder codes at a
// time, which holds 64 KiB of packed bytes.
std::optional<Bytes> EncodeLzmaStream(const Bytes& data, std::uint32_t dictionary);
