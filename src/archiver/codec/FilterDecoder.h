#pragma once

#include "ScratchBuffer.h"
#include "StreamDecoders.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Undoes 7z filters (branch converters, Delta) on bytes that another coder
// decoded, with liblzma's own filter decoders. liblzma 5.4 runs them only in
// front of LZMA or LZMA2, so the bytes reach it as LZMA2's uncompressed
// chunks, which it copies through unchanged. The filters are in a 7z
// folder's order: the first gives the final bytes.
class LzmaRawDecoder;

class FilterDecoder {
public:
    FilterDecoder(const std::vector<DecodeFilter>& filters, const DecodedSink& sink,
                  const std::string& archivePath);
    ~FilterDecoder();
    FilterDecoder(const FilterDecoder&) = delete;
    FilterDecoder& operator=(const FilterDecoder&) = delete;

    void Take(const std::uint8_t* data, std::size_t size);
    // Gives the bytes the filters still hold back, at the stream's end.
    void Finish();

    std::uint64_t Given() const { return GivenSize; }

private:
    void Run(const std::uint8_t* data, std::size_t size, bool finish);

    DecodedSink Sink;
    const std::string& ArchivePath;
    std::unique_ptr<LzmaRawDecoder> Decoder;
    ScratchBuffer<std::uint8_t> Produced;
    std::uint64_t GivenSize = 0;
};
