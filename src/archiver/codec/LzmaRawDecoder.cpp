/*
 * Starts and runs liblzma's raw decoder, throwing only when memory runs out; other statuses are
 * kept or returned.
 */
#include "LzmaRawDecoder.h"

#include <new>

LzmaRawDecoder::LzmaRawDecoder(const lzma_filter* chain)
    : StartStatus(lzma_raw_decoder(&Stream, chain)) {
    if (StartStatus == LZMA_MEM_ERROR) {
        // A throwing constructor skips the destructor.
        lzma_end(&Stream);
        throw std::bad_alloc();
    }
}

lzma_ret LzmaRawDecoder::Code(lzma_action action) {
    const lzma_ret status = lzma_code(&Stream, action);
    if (status == LZMA_MEM_ERROR) {
        throw std::bad_alloc();
    }
    return status;
}
