/*
 * Passes already decoded bytes through liblzma's filters by framing them as LZMA2 packets that
 * need no decompression. Take frames pieces of up to 64 KiB and Finish sends the end marker; both
 * go through Run, which drives the one decoder and hands what comes out to Sink. Take may be
 * called many times, then Finish once, as nothing can follow the end marker.
 */
#include "FilterDecoder.h"

#include "Failure.h"
#include "LzmaFilters.h"
#include "LzmaRawDecoder.h"

#include <algorithm>

namespace {

// An uncompressed LZMA2 chunk holds at most 64 KiB. Each one resets the
// dictionary, so the dictionary need not hold more than one chunk.
constexpr std::size_t ChunkSize = 1 << 16;
constexpr std::uint8_t UncompressedWithReset = 0x01;
constexpr std::uint8_t EndOfStream = 0x00;

} // namespace

FilterDecoder::FilterDecoder(const std::vector<DecodeFilter>& filters, const DecodedSink& sink,
                             const std::string& archivePath)
    : Sink(sink), ArchivePath(archivePath), Produced(1 << 18) {
    if (filters.empty() || filters.size() > LZMA_FILTERS_MAX - 1) {
        Fail(archivePath, "unsupported number of filters");
    }
    // Sized before the loop, so that the reference given for one filter stays valid while later
    // ones are converted.
    std::vector<LzmaFilterOptions> options(filters.size());
    std::vector<lzma_filter> chain;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        chain.push_back(LzmaFilterOf(filters[i], options[i], archivePath));
    }
    lzma_options_lzma copy{};
    copy.dict_size = ChunkSize;
    chain.push_back({LZMA_FILTER_LZMA2, &copy});
    chain.push_back({LZMA_VLI_UNKNOWN, nullptr});
    Decoder = std::make_unique<LzmaRawDecoder>(chain.data());
    if (!Decoder->Started()) {
        Fail(archivePath, "the filters' decoder cannot start");
    }
}

// Defaulted here, where LzmaRawDecoder is complete; the header only declares it, and unique_ptr
// must be able to delete it.
FilterDecoder::~FilterDecoder() = default;

void FilterDecoder::Take(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const std::size_t count = std::min(size, ChunkSize);
        // The size is stored less one, high byte first: 65536 bytes give FF FF, a single byte 00
        // 00.
        const std::uint8_t header[3] = {UncompressedWithReset,
                                        static_cast<std::uint8_t>((count - 1) >> 8),
                                        static_cast<std::uint8_t>(count - 1)};
        Run(header, sizeof header, false);
        Run(data, count, false);
        data += count;
        size -= count;
    }
}

void FilterDecoder::Finish() {
    Run(&EndOfStream, 1, true);
}

void FilterDecoder::Run(const std::uint8_t* data, std::size_t size, bool finish) {
    const lzma_action action = finish ? LZMA_FINISH : LZMA_RUN;
    lzma_stream& stream = Decoder->Stream;
    stream.next_in = data;
    stream.avail_in = size;
    for (;;) {
        stream.next_out = Produced.data();
        stream.avail_out = Produced.size();
        const lzma_ret status = Decoder->Code(action);
        const std::size_t got = Produced.size() - stream.avail_out;
        GivenSize += got;
        if (got > 0) {
            Sink(Produced.data(), got);
        }
        if (status == LZMA_STREAM_END) {
            return;
        }
        if (status != LZMA_OK) {
            Fail(ArchivePath, "the filters' decoder failed");
        }
        // A full buffer may mean that more output waits in the decoder, so used-up input alone
        // does not end the loop. With LZMA_FINISH only the end of the stream does.
        if (action == LZMA_RUN && stream.avail_in == 0 && stream.avail_out != 0) {
            return;
        }
    }
}
