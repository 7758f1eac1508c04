/*
 * Unpacks one 7z folder by following how its coders are bound together. A folder whose output
 * comes from a BCJ2 coder has each of that coder's four in streams traced back to a packed stream.
 * Any other folder must be a simple chain, which runs in a single DecodeStream call with its
 * filters. On both paths the CRC-32 is summed while bytes go to the sink and compared after the
 * last one, so a caller must not rely on what its sink received until the call has returned.
 */
#include "SevenZipFolderDecoder.h"

#include "Bcj2Decoder.h"
#include "Crc32.h"
#include "DecoderMemory.h"
#include "Failure.h"
#include "FileIo.h"
#include "SevenZipDamage.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

struct KnownCoder {
    Bytes Id;
    const char* Name;
};

// The table also names coders that have no decoder here, such as Deflate64 and AES, so that a
// failure can say what was met.
const std::vector<KnownCoder>& KnownCoders() {
    static const std::vector<KnownCoder> coders = {
        {{0x00}, "Copy"},
        {{0x03}, "Delta"},
        {{0x21}, "LZMA2"},
        {{0x03, 0x01, 0x01}, "LZMA"},
        {{0x03, 0x03, 0x01, 0x03}, "BCJ"},
        {{0x03, 0x03, 0x01, 0x1B}, "BCJ2"},
        {{0x03, 0x03, 0x02, 0x05}, "PPC"},
        {{0x03, 0x03, 0x04, 0x01}, "IA64"},
        {{0x03, 0x03, 0x05, 0x01}, "ARM"},
        {{0x03, 0x03, 0x07, 0x01}, "ARMT"},
        {{0x03, 0x03, 0x08, 0x05}, "SPARC"},
        {{0x0A}, "ARM64"},
        {{0x0B}, "RISCV"},
        {{0x03, 0x04, 0x01}, "PPMd"},
        {{0x04, 0x01, 0x08}, "Deflate"},
        {{0x04, 0x01, 0x09}, "Deflate64"},
        {{0x04, 0x02, 0x02}, "BZip2"},
        {{0x06, 0xF1, 0x07, 0x01}, "AES"},
    };
    return coders;
}

// Finds the decoder for a coder that reads a packed stream. It goes by name, so the ids stay in
// one table; filters and coders without a decoder give nothing.
std::optional<DecoderKind> StreamDecoderOf(const Bytes& id) {
    const std::string name = SevenZipCoderName(id);
    if (name == "Copy") {
        return DecoderKind::Copy;
    }
    if (name == "LZMA") {
        return DecoderKind::Lzma;
    }
    if (name == "LZMA2") {
        return DecoderKind::Lzma2;
    }
    if (name == "BZip2") {
        return DecoderKind::Bzip2;
    }
    if (name == "Deflate") {
        return DecoderKind::Deflate;
    }
    if (name == "PPMd") {
        return DecoderKind::Ppmd;
    }
    return std::nullopt;
}

// Finds the filter for a coder that stands behind a decoder. BCJ2 is not among them: it needs four
// in streams and has a path of its own.
std::optional<FilterKind> FilterOf(const Bytes& id) {
    const std::string name = SevenZipCoderName(id);
    // These names must be spelled as in KnownCoders, or the filter would be taken for an
    // unsupported coder.
    static const std::pair<const char*, FilterKind> filters[] = {
        {"BCJ", FilterKind::X86},     {"PPC", FilterKind::PowerPc},   {"IA64", FilterKind::Ia64},
        {"ARM", FilterKind::Arm},     {"ARMT", FilterKind::ArmThumb}, {"SPARC", FilterKind::Sparc},
        {"ARM64", FilterKind::Arm64}, {"Delta", FilterKind::Delta},
    };
    for (const auto& [filterName, kind] : filters) {
        if (name == filterName) {
            return kind;
        }
    }
    return std::nullopt;
}

[[noreturn]] void FailNoDecoder(const std::string& archivePath, const SevenZipCoder& coder,
                                const std::string& role) {
    // Encryption is tested first, because there the obstacle is the password and not an unknown
    // method.
    if (IsSevenZipEncryption(coder)) {
        Fail(archivePath, role + " is encrypted (AES) and cannot be unpacked without its password");
    }
    Fail(archivePath, role + " is compressed with " + SevenZipCoderName(coder.Id) +
                          ", which this archiver cannot unpack");
}

// The coders from the one that gives the folder's bytes to the one that
// reads the packed stream, each feeding the one before.
std::vector<const SevenZipCoder*>
CoderChain(const SevenZipFolder& folder, const std::string& archivePath, const std::string& role) {
    // This has to come before the walk, which relies on stream numbers and coder indexes being the
    // same.
    for (const auto& coder : folder.Coders) {
        if (coder.InStreams != 1 || coder.OutStreams != 1) {
            FailNoDecoder(archivePath, coder, role);
        }
    }
    if (folder.PackedStreams.size() != 1) {
        Fail(archivePath, role + " is made of several packed streams (as BCJ2 writes them), "
                                 "which this archiver cannot unpack");
    }
    std::vector<const SevenZipCoder*> chain;
    // With one stream each way, a coder's in and out streams carry its index.
    std::uint64_t at = folder.MainOutStream();
    // Bindings may form a loop. No valid chain is longer than the number of coders, so the bound
    // ends the walk and the failure below reports it.
    while (chain.size() <= folder.Coders.size()) {
        if (at >= folder.Coders.size()) {
            break;
        }
        chain.push_back(&folder.Coders[at]);
        const std::uint64_t in = at;
        // The walk ends at the coder that reads the packed stream. With LZMA2 as coder 0, BCJ as
        // coder 1, in stream 1 bound to out stream 0 and packed stream 0, it starts at 1, goes on
        // to 0 and returns BCJ, LZMA2.
        if (in == folder.PackedStreams[0]) {
            return chain;
        }
        bool bound = false;
        for (const auto& pair : folder.BindPairs) {
            // Compared with the saved index, because at changes as soon as a pair matches.
            if (pair.InIndex == in) {
                at = pair.OutIndex;
                bound = true;
            }
        }
        if (!bound) {
            break;
        }
    }
    FailSevenZipDamage(archivePath, "a folder's coders do not form a chain");
}

// Where each coder's streams start in the folder's count of in and out
// streams, which number all the coders' streams one after another.
struct StreamNumbers {
    std::vector<std::uint64_t> FirstIn;
    std::vector<std::uint64_t> FirstOut;
};

// Adds up the streams of the coders before each one. If a coder with four in streams and one out
// stream is followed by one with a single stream each way, FirstIn is 0, 4 and FirstOut is 0, 1.
StreamNumbers NumberStreams(const SevenZipFolder& folder) {
    StreamNumbers numbers;
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    for (const auto& coder : folder.Coders) {
        numbers.FirstIn.push_back(in);
        numbers.FirstOut.push_back(out);
        in += coder.InStreams;
        out += coder.OutStreams;
    }
    return numbers;
}

std::size_t CoderOfOutStream(const SevenZipFolder& folder, const StreamNumbers& numbers,
                             std::uint64_t out, const std::string& archivePath) {
    for (std::size_t c = 0; c < folder.Coders.size(); ++c) {
        // The first comparison keeps the unsigned subtraction from wrapping round for a stream
        // that belongs to an earlier coder.
        if (out >= numbers.FirstOut[c] && out - numbers.FirstOut[c] < folder.Coders[c].OutStreams) {
            return c;
        }
    }
    FailSevenZipDamage(archivePath, "a folder binds a stream that no coder has");
}

// What feeds one in stream of a coder: a packed stream, as it is or
// through single-stream coders, the first of which gives the bytes.
struct StreamFeed {
    // The front coder gives the bytes and the back one reads the packed stream; it is empty when
    // the packed stream is used as it is.
    std::vector<std::size_t> Coders;
    std::size_t Packed = 0; // of the folder's packed streams
    // FeedOf leaves this 0 for a feed without coders, and DecodeBcj2Folder then fills in the
    // packed size.
    std::uint64_t Size = 0; // of the bytes given
};

// Walks from an in stream back to a packed stream, noting the coders it passes. The used flags are
// shared by the feeds of one folder, so a coder reached a second time, through a loop or from
// another feed, ends the walk in a failure.
StreamFeed FeedOf(const SevenZipFolder& folder, const StreamNumbers& numbers, std::uint64_t in,
                  std::vector<bool>& used, const std::string& archivePath,
                  const std::string& role) {
    StreamFeed feed;
    while (feed.Coders.size() <= folder.Coders.size()) {
        // A packed stream ends the walk, so it is looked for before the bind pairs.
        const auto packed = std::find(folder.PackedStreams.begin(), folder.PackedStreams.end(), in);
        if (packed != folder.PackedStreams.end()) {
            feed.Packed = static_cast<std::size_t>(packed - folder.PackedStreams.begin());
            return feed;
        }
        const auto pair =
            std::find_if(folder.BindPairs.begin(), folder.BindPairs.end(),
                         [in](const SevenZipBindPair& bind) { return bind.InIndex == in; });
        if (pair == folder.BindPairs.end()) {
            break;
        }
        const std::size_t c = CoderOfOutStream(folder, numbers, pair->OutIndex, archivePath);
        if (used[c]) {
            break;
        }
        used[c] = true;
        const SevenZipCoder& coder = folder.Coders[c];
        if (coder.InStreams != 1 || coder.OutStreams != 1) {
            FailNoDecoder(archivePath, coder, role);
        }
        // The first coder met fixes the size of the feed. Those behind it must give as many bytes,
        // since filters change bytes but not their number.
        if (feed.Coders.empty()) {
            feed.Size = folder.UnpackSizes.at(numbers.FirstOut[c]);
        } else if (folder.UnpackSizes.at(numbers.FirstOut[c]) != feed.Size) {
            FailSevenZipDamage(archivePath, "a folder's filters change its size");
        }
        feed.Coders.push_back(c);
        in = numbers.FirstIn[c];
    }
    FailSevenZipDamage(archivePath, "a folder's coders do not form a chain");
}

// Decodes what feeds a stream, handing its bytes to sink.
void DecodeFeed(int fd, const SevenZipPackedPlace& place, const SevenZipFolder& folder,
                const StreamFeed& feed, const DecodedSink& sink, const std::string& archivePath,
                const std::string& role, const EncoderBudget& budget) {
    FileRange packed(fd, place.Offset, place.Size, archivePath);
    // Without coders the stored bytes are the content, passed on in blocks of at most 1 MiB, or of
    // the stream's size if that is smaller.
    if (feed.Coders.empty()) {
        std::vector<char> block(
            static_cast<std::size_t>(std::min<std::uint64_t>(place.Size, 1 << 20)));
        while (const std::size_t got = packed.Read(block.data(), block.size())) {
            sink(reinterpret_cast<const std::uint8_t*>(block.data()), got);
        }
        return;
    }
    // The back coder reads the packed stream, so it must be a real decoder, and those in front of
    // it must be filters.
    const SevenZipCoder& last = folder.Coders[feed.Coders.back()];
    const std::optional<DecoderKind> kind = StreamDecoderOf(last.Id);
    if (!kind) {
        FailNoDecoder(archivePath, last, role);
    }
    std::vector<DecodeFilter> filters;
    // The filters are listed from the output side inwards, the same order in which the chain of an
    // ordinary folder passes them.
    for (std::size_t i = 0; i + 1 < feed.Coders.size(); ++i) {
        const SevenZipCoder& coder = folder.Coders[feed.Coders[i]];
        const std::optional<FilterKind> filter = FilterOf(coder.Id);
        if (!filter) {
            FailNoDecoder(archivePath, coder, role);
        }
        filters.push_back({*filter, coder.Properties});
    }
    // The properties that come back from the budget check go to the decoder, not the coder's own.
    const Bytes properties =
        FitDecoderToBudget(*kind, last.Properties, feed.Size, budget, archivePath, role);
    DecodeStream(*kind, properties, feed.Size, packed, sink, archivePath, filters);
}

// BCJ2's in streams, as its coder numbers them.
enum Bcj2Stream : std::size_t { MainCode, CallAddresses, JumpAddresses, Decisions, Bcj2Streams };

// Three of the four streams are made ready as sources first, because the decoder draws on them as
// it needs while the main stream is pushed into it. The streams that need unpacking are held whole
// in memory, which is why their sizes are limited beforehand.
void DecodeBcj2Folder(int fd, const std::vector<SevenZipPackedPlace>& places,
                      const SevenZipFolder& folder, const DecodedSink& sink,
                      const std::string& archivePath, const std::string& role,
                      const EncoderBudget& budget) {
    const StreamNumbers numbers = NumberStreams(folder);
    const std::size_t top = CoderOfOutStream(folder, numbers, folder.MainOutStream(), archivePath);
    const SevenZipCoder& bcj2 = folder.Coders[top];
    // The four streams are addressed below as FirstIn[top] + k, so any other count would reach
    // into the next coder's streams.
    if (bcj2.InStreams != Bcj2Streams || bcj2.OutStreams != 1) {
        FailSevenZipDamage(archivePath, "a BCJ2 coder without its four streams");
    }
    if (!bcj2.Properties.empty()) {
        Fail(archivePath, role + " has a BCJ2 coder with properties, which this archiver "
                                 "does not know");
    }
    std::vector<bool> used(folder.Coders.size(), false);
    // Marked at once, so that a feed bound back to the BCJ2 coder itself is refused.
    used[top] = true;
    std::vector<StreamFeed> feeds;
    std::vector<bool> packedUsed(folder.PackedStreams.size(), false);
    for (std::size_t k = 0; k < Bcj2Streams; ++k) {
        feeds.push_back(FeedOf(folder, numbers, numbers.FirstIn[top] + k, used, archivePath, role));
        packedUsed[feeds.back().Packed] = true;
        if (feeds.back().Coders.empty()) {
            // A stream stored as it is has no unpack size on record; its packed size is its size.
            feeds.back().Size = places.at(feeds.back().Packed).Size;
        }
    }
    // A coder or packed stream left over would be data that the folder carries but that is never
    // looked at, so it counts as damage.
    if (std::find(used.begin(), used.end(), false) != used.end() ||
        std::find(packedUsed.begin(), packedUsed.end(), false) != packedUsed.end()) {
        FailSevenZipDamage(archivePath, "a folder holds coders or streams that it does not use");
    }
    const std::uint64_t unpackSize = folder.UnpackSize();
    std::uint64_t held = 0;
    for (std::size_t k = CallAddresses; k < Bcj2Streams; ++k) {
        // The decision coder's five bytes come on top of what it decides.
        if (feeds[k].Size > unpackSize + 5) {
            FailSevenZipDamage(archivePath, "a BCJ2 stream larger than what its folder unpacks to");
        }
        // Streams stored as they are cost nothing here, since they are read from the file as the
        // decoder goes on. With sizes of 8 MiB unpacked, 4 MiB unpacked and 1 MiB stored, 12 MiB
        // are held.
        held += feeds[k].Coders.empty() ? 0 : feeds[k].Size;
    }
    // Tested before any memory is reserved, as the sizes so far are merely what the header claims.
    if (held > budget.MemoryBytes) {
        Fail(archivePath,
             role + " needs " + std::to_string((held >> 20) + 1) +
                 " MiB for its BCJ2 addresses to be unpacked, more than the " +
                 std::to_string(budget.MemoryBytes >> 20) + " MiB this run may use",
             ExitOutOfMemory);
    }
    // These vectors get their full length now and must not grow later: sources points at their
    // elements, and the memory sources point at the held bytes.
    std::vector<Bytes> heldStreams(Bcj2Streams);
    std::vector<std::optional<FileRange>> rawStreams(Bcj2Streams);
    std::vector<std::optional<MemorySource>> heldSources(Bcj2Streams);
    std::vector<ByteSource*> sources(Bcj2Streams, nullptr);
    // Starts after MainCode, which is not held but decoded last, straight into the decoder.
    for (std::size_t k = CallAddresses; k < Bcj2Streams; ++k) {
        const SevenZipPackedPlace& place = places.at(feeds[k].Packed);
        if (feeds[k].Coders.empty()) {
            sources[k] = &rawStreams[k].emplace(fd, place.Offset, place.Size, archivePath);
            continue;
        }
        Bytes& bytes = heldStreams[k];
        bytes.reserve(static_cast<std::size_t>(feeds[k].Size));
        DecodeFeed(
            fd, place, folder, feeds[k],
            [&bytes](const std::uint8_t* data, std::size_t size) {
                bytes.insert(bytes.end(), data, data + size);
            },
            archivePath, role, budget);
        // Made once the stream is complete, because adding more bytes could move the buffer this
        // source points into.
        sources[k] = &heldSources[k].emplace(bytes.data(), bytes.size());
    }
    std::uint32_t crc = 0;
    // The sum covers the bytes after BCJ2, since the folder's CRC is that of its final output.
    const DecodedSink summed = [&](const std::uint8_t* data, std::size_t size) {
        crc = UpdateCrc32(crc, data, size);
        sink(data, size);
    };
    Bcj2Decoder decoder(*sources[CallAddresses], *sources[JumpAddresses], *sources[Decisions],
                        unpackSize, summed, archivePath);
    // This drives the whole decoding: each chunk of main code is pushed in by Take, and the
    // results leave through summed.
    DecodeFeed(
        fd, places.at(feeds[MainCode].Packed), folder, feeds[MainCode],
        [&decoder](const std::uint8_t* data, std::size_t size) { decoder.Take(data, size); },
        archivePath, role, budget);
    // Comes before the CRC test, so that the decoder is done with its output when the sum is
    // judged.
    decoder.Finish();
    if (folder.UnpackCrc && *folder.UnpackCrc != crc) {
        FailSevenZipDamage(archivePath, "a folder's data does not match its CRC");
    }
}

// Looks for the coder that owns the folder's main out stream and tests its name. Where no coder
// owns it, the answer is false and not a failure; the chain path then has to deal with the folder.
bool IsBcj2Folder(const SevenZipFolder& folder) {
    const std::uint64_t out = folder.MainOutStream();
    std::uint64_t first = 0;
    for (const auto& coder : folder.Coders) {
        // As in CoderOfOutStream, the first test guards the unsigned subtraction.
        if (out >= first && out - first < coder.OutStreams) {
            return SevenZipCoderName(coder.Id) == "BCJ2";
        }
        first += coder.OutStreams;
    }
    return false;
}

} // namespace

// An id that is not in the table is spelled in hex: the bytes 03 04 give "the coder 0304". The
// result is made to fit into a sentence.
std::string SevenZipCoderName(const Bytes& id) {
    for (const auto& known : KnownCoders()) {
        if (known.Id == id) {
            return known.Name;
        }
    }
    std::string hex = "the coder ";
    for (const auto byte : id) {
        // Two hex digits and the terminator.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += digits;
    }
    return hex;
}

bool IsSevenZipEncryption(const SevenZipCoder& coder) {
    return coder.Id == Bytes{0x06, 0xF1, 0x07, 0x01};
}

// Unpacks a folder with one packed stream. The last coder of the chain becomes the decoder and
// those before it the filters, all run in one pass, so no stage between them is stored here.
void DecodeSevenZipFolder(int fd, std::uint64_t packOffset, std::uint64_t packSize,
                          const SevenZipFolder& folder, const DecodedSink& sink,
                          const std::string& archivePath, const std::string& role,
                          const EncoderBudget& budget) {
    const std::vector<const SevenZipCoder*> chain = CoderChain(folder, archivePath, role);
    const SevenZipCoder& last = *chain.back();
    const std::optional<DecoderKind> kind = StreamDecoderOf(last.Id);
    if (!kind) {
        FailNoDecoder(archivePath, last, role);
    }
    std::vector<DecodeFilter> filters;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        const std::optional<FilterKind> filter = FilterOf(chain[i]->Id);
        if (!filter) {
            FailNoDecoder(archivePath, *chain[i], role);
        }
        filters.push_back({*filter, chain[i]->Properties});
    }
    // The chain points into folder.Coders, so the difference of the addresses is the coder's
    // index. With one out stream for each coder, it is also the index of its unpack size.
    const std::uint64_t lastIndex = static_cast<std::uint64_t>(&last - folder.Coders.data());
    const std::uint64_t unpackSize = folder.UnpackSizes.at(lastIndex);
    // The decoder is told its own coder's size, and filters do not change the length, so that size
    // must be the folder's as well.
    if (unpackSize != folder.UnpackSize()) {
        FailSevenZipDamage(archivePath, "a folder's filters change its size");
    }
    const Bytes properties =
        FitDecoderToBudget(*kind, last.Properties, unpackSize, budget, archivePath, role);
    std::uint32_t crc = 0;
    FileRange packed(fd, packOffset, packSize, archivePath);
    DecodeStream(
        *kind, properties, unpackSize, packed,
        [&](const std::uint8_t* data, std::size_t size) {
            // Summed after the filters, as the folder's CRC is that of the bytes it finally gives.
            crc = UpdateCrc32(crc, data, size);
            sink(data, size);
        },
        archivePath, filters);
    // A folder without a recorded CRC is accepted on its decoding alone; the caller may still
    // compare what its sink received.
    if (folder.UnpackCrc && *folder.UnpackCrc != crc) {
        FailSevenZipDamage(archivePath, "a folder's data does not match its CRC");
    }
}

void DecodeSevenZipFolder(int fd, const std::vector<SevenZipPackedPlace>& packed,
                          const SevenZipFolder& folder, const DecodedSink& sink,
                          const std::string& archivePath, const std::string& role,
                          const EncoderBudget& budget) {
    // Places are matched to the folder's packed streams by position, so the two lists must be
    // equally long before either is indexed.
    if (packed.size() != folder.PackedStreams.size()) {
        FailSevenZipDamage(archivePath, "a folder without its packed streams");
    }
    if (IsBcj2Folder(folder)) {
        DecodeBcj2Folder(fd, packed, folder, sink, archivePath, role, budget);
        return;
    }
    // A folder that lists no packed streams passes the comparison above with 0 and 0, and
    // packed[0] would not exist.
    if (packed.empty()) {
        FailSevenZipDamage(archivePath, "a folder without its packed stream");
    }
    // Handing on just the first place loses nothing: a folder with several packed streams is
    // refused by CoderChain before anything is decoded.
    DecodeSevenZipFolder(fd, packed[0].Offset, packed[0].Size, folder, sink, archivePath, role,
                         budget);
}
