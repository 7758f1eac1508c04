#pragma once

#include <lzma.h>

// liblzma's raw decoder on a filter chain, ended however its owner leaves.
// Running out of memory, starting or decoding, throws std::bad_alloc, so
// that it ends the run as any other shortage of memory does.
class LzmaRawDecoder {
public:
    // The chain ends with an entry whose id is LZMA_VLI_UNKNOWN.
    explicit LzmaRawDecoder(const lzma_filter* chain);
    ~LzmaRawDecoder() { lzma_end(&Stream); }
    LzmaRawDecoder(const LzmaRawDecoder&) = delete;
    LzmaRawDecoder& operator=(const LzmaRawDecoder&) = delete;

    // False where liblzma refused the chain or its options.
    bool Started() const { return StartStatus == LZMA_OK; }

    // One call of lzma_code on Stream's buffers.
    lzma_ret Code(lzma_action action);

    lzma_stream Stream = LZMA_STREAM_INIT;

private:
    lzma_ret StartStatus;
};
