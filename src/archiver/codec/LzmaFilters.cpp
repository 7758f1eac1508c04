/*
 * Translates one 7z filter into the id and options that liblzma takes. The returned lzma_filter
 * points into the caller's options, which must therefore outlive its use.
 */
#include "LzmaFilters.h"

#include "Failure.h"

lzma_filter LzmaFilterOf(const DecodeFilter& filter, LzmaFilterOptions& options,
                         const std::string& archivePath) {
    if (filter.Kind == FilterKind::Delta) {
        if (filter.Properties.size() != 1) {
            Fail(archivePath, "unsupported Delta properties");
        }
        options.Delta.type = LZMA_DELTA_TYPE_BYTE;
        // The property byte holds the distance less one, so 0 gives 1 and 255 gives 256.
        options.Delta.dist = filter.Properties[0] + 1u;
        return {LZMA_FILTER_DELTA, &options.Delta};
    }
    if (!filter.Properties.empty() && filter.Properties.size() != 4) {
        Fail(archivePath, "unsupported branch filter properties");
    }
    // Little-endian: bytes 00 10 00 00 give 0x1000, and no properties leave the offset as it came.
    // The bytes are ORed in, so options must arrive zeroed.
    for (std::size_t i = 0; i < filter.Properties.size(); ++i) {
        options.Branch.start_offset |= std::uint32_t{filter.Properties[i]} << (8 * i);
    }
    lzma_vli id = LZMA_FILTER_X86;
    switch (filter.Kind) {
    case FilterKind::X86:
        id = LZMA_FILTER_X86;
        break;
    case FilterKind::PowerPc:
        id = LZMA_FILTER_POWERPC;
        break;
    case FilterKind::Ia64:
        id = LZMA_FILTER_IA64;
        break;
    case FilterKind::Arm:
        id = LZMA_FILTER_ARM;
        break;
    case FilterKind::ArmThumb:
        id = LZMA_FILTER_ARMTHUMB;
        break;
    case FilterKind::Sparc:
        id = LZMA_FILTER_SPARC;
        break;
    case FilterKind::Arm64:
        id = LZMA_FILTER_ARM64;
        break;
    // Delta has returned above.
    case FilterKind::Delta:
        break;
    }
    return {id, &options.Branch};
}
