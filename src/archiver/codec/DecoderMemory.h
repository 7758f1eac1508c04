#pragma once

#include "ArchiverOptions.h"
#include "Bytes.h"
#include "StreamDecoders.h"

#include <cstdint>
#include <string>

// The properties a decoder of old data starts with, checked against the
// budget before it reserves anything. A dictionary larger than what the
// coder unpacks is never filled, so it is cut down to the unpack size; a
// PPMd model's size changes what it decodes, so it is taken as it is or not
// at all. Where what is left does not fit, the run fails with exit 8, naming
// the role of what was to be unpacked.
Bytes FitDecoderToBudget(DecoderKind kind, const Bytes& properties, std::uint64_t unpackSize,
                         const EncoderBudget& budget, const std::string& archivePath,
                         const std::string& role);
