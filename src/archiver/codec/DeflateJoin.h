#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the blocks of a complete deflate stream stand, in bits from its start.
struct DeflateBlocks {
    std::uint64_t FinalBlockStart = 0; // the final block's first header bit
    std::uint64_t End = 0;             // the bit after its end-of-block code
};

// Walks the blocks of a deflate stream (as RFC 1951 lays them out) without
// producing output. Throws std::runtime_error if the stream is malformed.
DeflateBlocks FindDeflateBlocks(const std::uint8_t* data, std::size_t size);

// Turns a complete deflate stream into one that can be continued: the final
// block is marked not final and an empty stored block brings the stream to
// a byte boundary, so that another stream can follow it directly.
void MakeDeflateContinuable(std::vector<std::uint8_t>& stream);

// The bytes that end a joined stream: an empty final stored block.
inline const std::uint8_t DeflateFinalEmptyBlock[] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
