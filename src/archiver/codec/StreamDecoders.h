#pragma once

#include "ArchiverOptions.h"
#include "ByteSource.h"
#include "Bytes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Decoders for the methods the archiver reads back: every entry written is
// decoded once before its archive replaces anything, and a solid 7z folder
// is decoded when one of its files is replaced.
enum class DecoderKind { Copy, Lzma, Lzma2, Bzip2, Deflate, Ppmd };

// Filters that liblzma undoes after any of the decoders: the branch converters
// for machine code and Delta, with their properties as 7z stores them.
enum class FilterKind { X86, PowerPc, Ia64, Arm, ArmThumb, Sparc, Arm64, Delta };

struct DecodeFilter {
    FilterKind Kind = FilterKind::X86;
    Bytes Properties;
};

using DecodedSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// Decodes one packed stream read from `packed` into exactly unpackSize bytes,
// handed to sink block by block. `properties` are the coder's as 7z stores
// them (5 bytes for LZMA and PPMd, 1 for LZMA2, none for the others). A damaged
// stream, or one that gives more or fewer bytes, fails the run naming the
// archive.
void DecodeStream(DecoderKind kind, const Bytes& properties, std::uint64_t unpackSize,
                  ByteSource& packed, const DecodedSink& sink, const std::string& archivePath);

// Reads `size` bytes at `offset` of a packed stream, failing the run if it
// cannot.
using PackedReader =
    std::function<void(std::uint64_t offset, std::uint8_t* buffer, std::size_t size)>;

// The bytes [0, size) of a packed stream, as a source.
class PackedRange final : public ByteSource {
public:
    PackedRange(const PackedReader& read, std::uint64_t size) : ReadAt(read), Remaining(size) {}
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    const PackedReader& ReadAt;
    std::uint64_t Offset = 0;
    std::uint64_t Remaining;
};

struct DecodedSum {
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0; // CRC-32 of the decoded bytes
};

// Sums `count` pieces on up to `threads` threads (fewer if the system refuses
// more), each with sumPiece(index); the sums in order, or nothing as soon as
// one piece gives nothing or throws: the caller then decodes from the front,
// which finds and reports whatever went wrong.
std::optional<std::vector<DecodedSum>>
SumEveryPiece(std::size_t count, unsigned threads,
              const std::function<std::optional<DecodedSum>(std::size_t index)>& sumPiece);

// The size and CRC-32 of what a deflate stream of packSize bytes decodes
// to, which must be unpackSize bytes. Our chunked Deflate writer joins
// pieces that each start without history and end on a byte boundary after
// an empty stored block; those are decoded on the threads and in the
// pieces that the budget allows (CheckPieces.h), each piece alone. Where a piece does not decode
// alone to its very end (any other stream), the whole stream is decoded from its front as
// DecodeStream does, which alone decides whether it is damaged.
DecodedSum SumDeflateInPieces(const PackedReader& read, std::uint64_t packSize,
                              std::uint64_t unpackSize, const EncoderBudget& budget,
                              const std::string& archivePath);

// The same followed by filters, the first of which gives
// the final bytes (the order of a 7z folder's coders).
void DecodeStream(DecoderKind kind, const Bytes& properties, std::uint64_t unpackSize,
                  ByteSource& packed, const DecodedSink& sink, const std::string& archivePath,
                  const std::vector<DecodeFilter>& filters);
