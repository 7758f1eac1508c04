#pragma once

#include "ArchiverOptions.h"
#include "PackedStream.h"

// Deflate in parallel: each chunk is compressed on its own by libdeflate and
// the pieces are joined into one deflate stream (see DeflateJoin.h).
PackedStream WriteDeflate(ByteSource& content, OutputFile& out, int level, std::uint64_t sizeHint,
                          const EncoderBudget& budget);

// The libdeflate level for a switch level.
int LibdeflateLevel(int level);
