// Every stream decoder on any packed bytes. The first bytes of an input
// choose the decoder and its settings; the rest is the packed stream:
//   [0] decoder: Copy, LZMA, LZMA2, BZip2, Deflate, PPMd, then Deflate and
//       LZMA2 summed in pieces on two threads
//   [1] for LZMA and LZMA2, a filter behind them: none, or one of the
//       branch converters or Delta (whose distance is byte [2])
//   [3..5] the size the stream must decode to, little-endian
//   then the coder's properties (5 bytes for LZMA and PPMd, 1 for LZMA2)
// A decoder may give no more than that size and, where it does not fail,
// exactly that size; summing in pieces must agree with decoding from the
// front, in its failure too.

#include "ArchiverOptions.h"
#include "Crc32.h"
#include "DecoderMemory.h"
#include "Failure.h"
#include "FuzzSupport.h"
#include "Lzma2Pieces.h"
#include "StreamDecoders.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t ChoiceBytes = 6;
constexpr int PlainDecoders = 6;
constexpr int DeflateInPieces = 6;
constexpr int Lzma2InPieces = 7;

const DecoderKind Decoders[PlainDecoders] = {DecoderKind::Copy,    DecoderKind::Lzma,
                                             DecoderKind::Lzma2,   DecoderKind::Bzip2,
                                             DecoderKind::Deflate, DecoderKind::Ppmd};
const FilterKind Filters[] = {FilterKind::X86,   FilterKind::PowerPc,  FilterKind::Ia64,
                              FilterKind::Arm,   FilterKind::ArmThumb, FilterKind::Sparc,
                              FilterKind::Arm64, FilterKind::Delta};

std::size_t PropertySize(DecoderKind kind) {
    switch (kind) {
    case DecoderKind::Lzma:
    case DecoderKind::Ppmd:
        return 5;
    case DecoderKind::Lzma2:
        return 1;
    default:
        return 0;
    }
}

struct Decoded {
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0;
    Bytes Content; // kept only where pieces need it
    bool Failed = false;
};

Decoded DecodeFromFront(DecoderKind kind, const Bytes& properties, std::uint64_t unpackSize,
                        const std::uint8_t* packed, std::size_t packedSize,
                        const std::vector<DecodeFilter>& filters, bool keepContent) {
    Decoded result;
    if (keepContent) {
        result.Content.reserve(unpackSize);
    }
    MemorySource source(packed, packedSize);
    try {
        DecodeStream(
            kind, properties, unpackSize, source,
            [&](const std::uint8_t* data, std::size_t size) {
                result.Size += size;
                result.Crc = UpdateCrc32(result.Crc, data, size);
                if (keepContent && result.Size <= unpackSize) {
                    result.Content.insert(result.Content.end(), data, data + size);
                }
                if (result.Size > unpackSize) {
                    ReportFinding("the decoder gave more than the " + std::to_string(unpackSize) +
                                  " bytes asked for");
                }
            },
            "fuzz", filters);
    } catch (const ArchiveError&) {
        result.Failed = true;
        return result;
    }
    if (result.Size != unpackSize) {
        ReportFinding("the decoder gave " + std::to_string(result.Size) + " bytes of " +
                      std::to_string(unpackSize) + " and no failure");
    }
    return result;
}

// Sums in pieces and holds the sum to what the decoder from the front found.
void CompareWithPieces(int choice, const Bytes& properties, std::uint64_t unpackSize,
                       const std::uint8_t* packed, std::size_t packedSize, const Decoded& front) {
    const PackedReader read = [&](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
        if (offset > packedSize || size > packedSize - offset) {
            ReportFinding("a piece read past the end of the packed stream");
        }
        if (size != 0) {
            std::memcpy(buffer, packed + offset, size);
        }
    };
    std::optional<DecodedSum> sum;
    try {
        if (choice == DeflateInPieces) {
            sum = SumDeflateInPieces(read, packedSize, unpackSize, FuzzBudget(), "fuzz");
        } else {
            const OriginalReader original = [&](std::uint64_t offset, std::uint8_t* buffer,
                                                std::size_t size) {
                if (front.Failed || offset > front.Content.size() ||
                    size > front.Content.size() - offset) {
                    return false;
                }
                if (size != 0) {
                    std::memcpy(buffer, front.Content.data() + offset, size);
                }
                return true;
            };
            sum = SumLzma2InPieces(read, packedSize, properties, unpackSize, original, FuzzBudget(),
                                   "fuzz")
                      .Sum;
        }
    } catch (const ArchiveError&) {
        if (!front.Failed) {
            ReportFinding("summing in pieces failed where decoding from the front did not");
        }
        return;
    }
    if (front.Failed) {
        ReportFinding("summing in pieces passed a stream that decoding from the front refuses");
    }
    if (sum->Size != front.Size || sum->Crc != front.Crc) {
        ReportFinding("summing in pieces gave " + std::to_string(sum->Size) +
                      " bytes with another CRC than decoding from the front");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < ChoiceBytes) {
        return 0;
    }
    const MemoryBoundCheck memory(size);
    const int choice = data[0] % (PlainDecoders + 2);
    const DecoderKind kind = choice == DeflateInPieces ? DecoderKind::Deflate
                             : choice == Lzma2InPieces ? DecoderKind::Lzma2
                                                       : Decoders[choice];
    std::vector<DecodeFilter> filters;
    const int filter = data[1] % (1 + static_cast<int>(sizeof Filters / sizeof Filters[0]));
    if (filter != 0 && choice < PlainDecoders &&
        (kind == DecoderKind::Lzma || kind == DecoderKind::Lzma2)) {
        DecodeFilter chosen;
        chosen.Kind = Filters[filter - 1];
        if (chosen.Kind == FilterKind::Delta) {
            chosen.Properties = {data[2]};
        }
        filters.push_back(chosen);
    }
    const std::uint64_t unpackSize = data[3] | (data[4] << 8) | (std::uint64_t{data[5]} << 16);
    const std::size_t propertySize = PropertySize(kind);
    if (size < ChoiceBytes + propertySize) {
        return 0;
    }
    // As the folder decoder does with an old archive's coder: fitted to the
    // budget, or refused, before anything is reserved.
    Bytes properties;
    try {
        properties =
            FitDecoderToBudget(kind, Bytes(data + ChoiceBytes, data + ChoiceBytes + propertySize),
                               unpackSize, FuzzBudget(), "fuzz", "a stream");
    } catch (const ArchiveError&) {
        return 0;
    }
    const std::uint8_t* packed = data + ChoiceBytes + propertySize;
    const std::size_t packedSize = size - ChoiceBytes - propertySize;

    const Decoded front = DecodeFromFront(kind, properties, unpackSize, packed, packedSize, filters,
                                          choice == Lzma2InPieces);
    if (choice >= PlainDecoders) {
        CompareWithPieces(choice, properties, unpackSize, packed, packedSize, front);
    }
    return 0;
}
