// Checking an LZMA2 stream on several threads. A stream is a run of
// packets, each with a header that gives its sizes, so the packets can be
// walked without decoding. A packet that resets the coder's state (or a
// stored packet whose run ends in such a reset) depends on nothing before
// it but the dictionary: the decoded bytes since the last dictionary reset,
// as far back as the dictionary reaches. A piece that starts there is
// decoded with those bytes taken from the original as its preset
// dictionary, and only counts if the earlier piece that decoded those very
// bytes found them equal to the original. Then, piece by piece from the
// front, each decodes exactly as a decoder reading the whole stream would,
// and the CRC of the pieces joined is the CRC of the whole.

#include "Lzma2Pieces.h"

#include "CheckPieces.h"
#include "Crc32.h"
#include "Lzma2Controls.h"
#include "LzmaRawDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <lzma.h>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t BlockSize = 1 << 18;
// Smaller pieces gain less than starting their thread costs. The check
// runs after the last chunk is written, so its pieces are about as small as
// the encoder's chunks: a larger one would be the run's slowest stage.
constexpr std::uint64_t SmallestPiece = 1 << 18;

// A packet a decoder may start at.
struct CutPoint {
    std::uint64_t Packed = 0;
    std::uint64_t Unpacked = 0;        // where its bytes start among the decoded ones
    std::uint64_t DictionaryStart = 0; // the last dictionary reset at or before it
    // The packet of the piece that resets the state but keeps the stream's
    // properties: a decoder that starts fresh must be given them there.
    std::optional<std::uint64_t> PropertiesAt;
    std::uint8_t Properties = 0;
    bool ResetsDictionary() const { return DictionaryStart == Unpacked; }
};

std::uint64_t SizeField(const std::uint8_t* bytes) {
    return (std::uint64_t{bytes[0]} << 8 | bytes[1]) + 1;
}

// The packets of the stream a decoder may start at, read from their
// headers alone; nothing where the packets do not add up to unpackSize or
// the stream does not end with its end marker on its last byte.
std::optional<std::vector<CutPoint>> FindCutPoints(const PackedReader& read, std::uint64_t packSize,
                                                   std::uint64_t unpackSize) {
    std::vector<CutPoint> cuts;
    // Stored packets since the last LZMA packet: whether a decoder may start
    // at them depends on what follows the run.
    std::vector<CutPoint> storedRun;
    const auto endRun = [&cuts, &storedRun](std::optional<std::uint64_t> propertiesAt,
                                            std::uint8_t properties) {
        for (CutPoint cut : storedRun) {
            cut.PropertiesAt = propertiesAt;
            cut.Properties = properties;
            cuts.push_back(cut);
        }
        storedRun.clear();
    };
    std::uint64_t at = 0;
    std::uint64_t unpacked = 0;
    std::uint64_t dictionaryStart = 0;
    std::optional<std::uint8_t> properties; // since the last dictionary reset
    while (at < packSize) {
        std::uint8_t header[6] = {};
        const auto headerSize = static_cast<std::size_t>(std::min<std::uint64_t>(6, packSize - at));
        read(at, header, headerSize);
        const std::uint8_t control = header[0];
        if (control == EndMarker) {
            if (at + 1 != packSize || unpacked != unpackSize) {
                return std::nullopt;
            }
            endRun(std::nullopt, 0);
            return cuts;
        }
        const bool resetsDictionary =
            control == StoredResettingDictionary || control >= LzmaResettingDictionary;
        if (at == 0 && !resetsDictionary) {
            return std::nullopt;
        }
        if (resetsDictionary) {
            dictionaryStart = unpacked;
            properties.reset();
        }
        const CutPoint here{at, unpacked, dictionaryStart, std::nullopt, 0};
        if (control == StoredResettingDictionary || control == Stored) {
            if (headerSize < 3) {
                return std::nullopt;
            }
            if (control == StoredResettingDictionary) {
                endRun(std::nullopt, 0);
            }
            storedRun.push_back(here);
            const std::uint64_t size = SizeField(header + 1);
            at += 3 + size;
            unpacked += size;
            continue;
        }
        if (control < 0x80) {
            return std::nullopt;
        }
        const bool newProperties = control >= LzmaWithProperties;
        if (headerSize < (newProperties ? 6u : 5u)) {
            return std::nullopt;
        }
        if (newProperties) {
            properties = header[5];
        }
        if (!properties) {
            return std::nullopt;
        }
        if (control >= LzmaResettingState) {
            const std::optional<std::uint64_t> propertiesAt =
                newProperties ? std::nullopt : std::optional<std::uint64_t>(at);
            endRun(propertiesAt, *properties);
            CutPoint cut = here;
            cut.PropertiesAt = propertiesAt;
            cut.Properties = *properties;
            cuts.push_back(cut);
        } else {
            storedRun.clear(); // the state carries over the run into this packet
        }
        const std::uint64_t size = (std::uint64_t{control & 0x1Fu} << 16) + SizeField(header + 1);
        at += (newProperties ? 6 : 5) + SizeField(header + 3);
        unpacked += size;
    }
    return std::nullopt;
}

struct Piece {
    CutPoint Start;
    std::uint64_t PackedEnd = 0;
    std::uint64_t UnpackedEnd = 0;
    std::uint64_t PresetStart = 0; // the preset dictionary is the original's [PresetStart, Start)
    std::uint64_t CompareFrom = 0; // decoded bytes a later piece starts from, up to the end
};

// Up to `count` pieces of about equal decoded size, each starting at a cut
// point; with no original, only where the dictionary is reset.
std::vector<Piece> PlanPieces(const std::vector<CutPoint>& cuts, std::uint64_t packSize,
                              std::uint64_t unpackSize, unsigned count, bool haveOriginal,
                              std::uint32_t dictionary) {
    std::vector<CutPoint> usable;
    for (const CutPoint& cut : cuts) {
        if (haveOriginal || cut.ResetsDictionary()) {
            usable.push_back(cut);
        }
    }
    std::vector<Piece> pieces;
    if (usable.empty() || usable.front().Unpacked != 0) {
        return pieces;
    }
    pieces.push_back({usable.front(), 0, 0, 0, 0});
    for (unsigned i = 1; i < count; ++i) {
        const std::uint64_t target = unpackSize / count * i;
        const auto found = std::lower_bound(
            usable.begin(), usable.end(), target,
            [](const CutPoint& cut, std::uint64_t offset) { return cut.Unpacked < offset; });
        if (found != usable.end() && found->Unpacked > pieces.back().Start.Unpacked) {
            pieces.push_back({*found, 0, 0, 0, 0});
        }
    }
    std::uint64_t laterPresetStart = UINT64_MAX;
    for (std::size_t k = pieces.size(); k-- > 0;) {
        Piece& piece = pieces[k];
        const bool last = k + 1 == pieces.size();
        piece.PackedEnd = last ? packSize : pieces[k + 1].Start.Packed;
        piece.UnpackedEnd = last ? unpackSize : pieces[k + 1].Start.Unpacked;
        const std::uint64_t start = piece.Start.Unpacked;
        piece.PresetStart = std::max(piece.Start.DictionaryStart,
                                     start - std::min<std::uint64_t>(start, dictionary));
        piece.CompareFrom = std::min(piece.UnpackedEnd, std::max(start, laterPresetStart));
        laterPresetStart = std::min(laterPresetStart, piece.PresetStart);
    }
    return pieces;
}

// What a piece's decoder reads: the piece's packets, the one that keeps the
// stream's properties given them, and after any piece but the last an end
// marker, so that the decoder itself says the piece ends on a packet.
class PieceInput {
public:
    PieceInput(const PackedReader& read, const Piece& piece, bool last)
        : Read(read), At(piece.Start.Packed), End(piece.PackedEnd),
          PropertiesAt(piece.Start.PropertiesAt), Properties(piece.Start.Properties),
          MarkerOwed(!last), Block(BlockSize) {
        if (PropertiesAt && *PropertiesAt >= End) {
            PropertiesAt.reset(); // the piece ends within the stored run before it
        }
    }

    // The next bytes; none at the end.
    std::pair<const std::uint8_t*, std::size_t> Next() {
        if (At == End) {
            if (MarkerOwed) {
                MarkerOwed = false;
                return {&EndMarker, 1};
            }
            return {nullptr, 0};
        }
        if (PropertiesAt && *PropertiesAt == At) {
            Read(At, Block.data(), 5);
            Block[0] = LzmaWithProperties | (Block[0] & 0x1F);
            Block[5] = Properties;
            At += 5;
            PropertiesAt.reset();
            return {Block.data(), 6};
        }
        const std::uint64_t stop = PropertiesAt ? *PropertiesAt : End;
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(Block.size(), stop - At));
        Read(At, Block.data(), size);
        At += size;
        return {Block.data(), size};
    }

private:
    const PackedReader& Read;
    std::uint64_t At;
    const std::uint64_t End;
    std::optional<std::uint64_t> PropertiesAt;
    const std::uint8_t Properties;
    bool MarkerOwed;
    std::vector<std::uint8_t> Block;
};

// Decodes one piece; empty unless it decodes to exactly its end and the
// bytes it must share with the original are the original's.
std::optional<DecodedSum> DecodePiece(const PackedReader& read, const OriginalReader& original,
                                      const Piece& piece, bool last,
                                      const lzma_options_lzma& stream) {
    lzma_options_lzma options = stream;
    std::optional<LzmaRawDecoder> decoder;
    {
        std::vector<std::uint8_t> preset(
            static_cast<std::size_t>(piece.Start.Unpacked - piece.PresetStart));
        if (!preset.empty()) {
            if (!original(piece.PresetStart, preset.data(), preset.size())) {
                return std::nullopt;
            }
            options.preset_dict = preset.data();
            options.preset_dict_size = static_cast<std::uint32_t>(preset.size());
        }
        const lzma_filter chain[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        decoder.emplace(chain);
        if (!decoder->Started()) {
            return std::nullopt;
        }
    }
    PieceInput input(read, piece, last);
    std::vector<std::uint8_t> produced(BlockSize);
    std::vector<std::uint8_t> expected;
    DecodedSum sum;
    std::uint64_t position = piece.Start.Unpacked;
    bool inputEnded = false;
    for (;;) {
        if (decoder->Stream.avail_in == 0 && !inputEnded) {
            const auto [data, size] = input.Next();
            decoder->Stream.next_in = data;
            decoder->Stream.avail_in = size;
            inputEnded = size == 0;
        }
        decoder->Stream.next_out = produced.data();
        decoder->Stream.avail_out = produced.size();
        const lzma_ret status = decoder->Code(inputEnded ? LZMA_FINISH : LZMA_RUN);
        const std::size_t given = produced.size() - decoder->Stream.avail_out;
        if (given > piece.UnpackedEnd - position) {
            return std::nullopt;
        }
        const std::uint64_t end = position + given;
        if (end > piece.CompareFrom) {
            const std::uint64_t from = std::max(position, piece.CompareFrom);
            expected.resize(static_cast<std::size_t>(end - from));
            if (!original(from, expected.data(), expected.size()) ||
                std::memcmp(produced.data() + (from - position), expected.data(),
                            expected.size()) != 0) {
                return std::nullopt;
            }
        }
        sum.Crc = UpdateCrc32(sum.Crc, produced.data(), given);
        sum.Size += given;
        position = end;
        if (status == LZMA_STREAM_END) {
            const bool whole = position == piece.UnpackedEnd && decoder->Stream.avail_in == 0 &&
                               (inputEnded || input.Next().second == 0);
            return whole ? std::optional<DecodedSum>(sum) : std::nullopt;
        }
        if (status != LZMA_OK) {
            return std::nullopt;
        }
    }
}

// Decodes the pieces on up to `threads` threads; nothing if any fails.
std::optional<std::vector<DecodedSum>>
DecodePieces(const PackedReader& read, const OriginalReader& original,
             const std::vector<Piece>& pieces, unsigned threads, const lzma_options_lzma& options) {
    return SumEveryPiece(pieces.size(), threads, [&](std::size_t i) {
        return DecodePiece(read, original, pieces[i], i + 1 == pieces.size(), options);
    });
}

std::optional<Lzma2Sum> SumInPieces(const PackedReader& read, std::uint64_t packSize,
                                    const Bytes& properties, std::uint64_t unpackSize,
                                    const OriginalReader& original, const EncoderBudget& budget) {
    lzma_filter coder = {LZMA_FILTER_LZMA2, nullptr};
    if (lzma_properties_decode(&coder, nullptr, properties.data(), properties.size()) != LZMA_OK) {
        return std::nullopt;
    }
    const std::unique_ptr<void, void (*)(void*)> owned(coder.options, std::free);
    const lzma_options_lzma options = *static_cast<const lzma_options_lzma*>(coder.options);
    // A thread holds its decoder's dictionary and, while it starts, its preset.
    const lzma_filter chain[] = {coder, {LZMA_VLI_UNKNOWN, nullptr}};
    const std::uint64_t perThread = lzma_raw_decoder_memusage(chain) +
                                    std::min<std::uint64_t>(options.dict_size, unpackSize) +
                                    3 * BlockSize;
    const CheckPiecePlan plan = PlanCheckPieces(unpackSize, budget, {perThread, SmallestPiece, 1});
    if (plan.Threads < 2) {
        return std::nullopt;
    }
    const auto cuts = FindCutPoints(read, packSize, unpackSize);
    if (!cuts) {
        return std::nullopt;
    }
    const std::vector<Piece> pieces =
        PlanPieces(*cuts, packSize, unpackSize, static_cast<unsigned>(plan.Count),
                   static_cast<bool>(original), options.dict_size);
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    const auto sums = DecodePieces(read, original, pieces, plan.Threads, options);
    if (!sums) {
        return std::nullopt;
    }
    Lzma2Sum whole;
    for (const DecodedSum& piece : *sums) {
        whole.Sum.Crc = CombineCrc32(whole.Sum.Crc, piece.Crc, piece.Size);
        whole.Sum.Size += piece.Size;
    }
    whole.Pieces = static_cast<unsigned>(pieces.size());
    return whole;
}

} // namespace

Lzma2Sum SumLzma2InPieces(const PackedReader& read, std::uint64_t packSize, const Bytes& properties,
                          std::uint64_t unpackSize, const OriginalReader& original,
                          const EncoderBudget& budget, const std::string& archivePath) {
    if (const auto inPieces =
            SumInPieces(read, packSize, properties, unpackSize, original, budget)) {
        if (inPieces->Sum.Size == unpackSize) {
            return *inPieces;
        }
    }
    PackedRange packed(read, packSize);
    Lzma2Sum whole;
    DecodeStream(
        DecoderKind::Lzma2, properties, unpackSize, packed,
        [&whole](const std::uint8_t* data, std::size_t size) {
            whole.Sum.Crc = UpdateCrc32(whole.Sum.Crc, data, size);
            whole.Sum.Size += size;
        },
        archivePath);
    return whole;
}
