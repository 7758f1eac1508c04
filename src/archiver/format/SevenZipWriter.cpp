// The 7z writer. The header model (SevenZipModel.h) holds the whole archive
// as it will be written: old folders copied byte for byte with their
// records, old entries with every property they had, and new entries
// appended, one folder each. Only a solid folder that loses a file to a
// replacement is unpacked, and the files it keeps are written again, in
// their order, as one solid folder in its place. Every folder written in
// this run is remembered with the size and CRC of the bytes read for it, so
// that CheckWritten can unpack it from the finished file and compare; the
// unpacked bytes of a rewritten folder stay in a scratch file until then,
// to be compared byte for byte. The header goes last, packed with LZMA
// where that makes it smaller.

#include "ArchiveWriter.h"
#include "Bcj2SplitSource.h"
#include "BranchFilteredSource.h"
#include "DeflateEncoder.h"
#include "Failure.h"
#include "FileIo.h"
#include "KeptSubstreams.h"
#include "Lzma2Encoder.h"
#include "PpmdStream.h"
#include "SevenZipCheck.h"
#include "SevenZipDamage.h"
#include "SevenZipFolderDecoder.h"
#include "SevenZipHeader.h"
#include "SevenZipNames.h"
#include "SevenZipReader.h"
#include "StreamEncoders.h"
#include "TemporaryArchive.h"
#include "UnnamedTemporaryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>

namespace {

constexpr std::uint64_t UnixToFiletimeSeconds = 11644473600ULL;
constexpr std::uint32_t AttributeDirectory = 0x10;
constexpr std::uint32_t AttributeArchive = 0x20;
// The high 16 bits hold the Unix mode.
constexpr std::uint32_t AttributeUnixExtension = 0x8000;
constexpr std::size_t CopyBlockSize = 1 << 20;
// Headers up to this size are packed by our own encoder first: larger ones
// pay for liblzma's tables, and pack smaller with it.
constexpr std::size_t QuickHeaderLargest = 64 << 10;
// A solid block is mostly small files that reach back to one another: cut
// into many chunks, it loses more to the cuts than one large file does, so
// each worker that writes it again gets at least this much of it.
constexpr std::uint64_t RewrittenBytesPerWorker = 4 << 20;

std::uint64_t Filetime(const timespec& time) {
    const auto seconds = static_cast<std::uint64_t>(time.tv_sec) + UnixToFiletimeSeconds;
    return seconds * 10000000ULL + static_cast<std::uint64_t>(time.tv_nsec) / 100;
}

// Gives back a first block already read, then the rest of the source.
class PrefixedSource final : public ByteSource {
public:
    PrefixedSource(std::vector<char> prefix, ByteSource& rest)
        : Prefix(std::move(prefix)), Rest(rest) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        if (Used < Prefix.size()) {
            const std::size_t count = std::min(size, Prefix.size() - Used);
            std::memcpy(buffer, Prefix.data() + Used, count);
            Used += count;
            return count;
        }
        return Rest.Read(buffer, size);
    }
    std::string FilePath() const override { return Rest.FilePath(); }

private:
    std::vector<char> Prefix;
    std::size_t Used = 0;
    ByteSource& Rest;
};

SevenZipFolder SingleCoderFolder(Bytes id, Bytes properties, const PackedStream& packed) {
    SevenZipFolder folder;
    folder.Coders.push_back({std::move(id), std::move(properties), 1, 1});
    folder.PackedStreams = {0};
    folder.UnpackSizes = {packed.UnpackSize};
    folder.SubstreamSizes = {packed.UnpackSize};
    folder.SubstreamCrcs = {packed.Crc};
    return folder;
}

// The branch filter gives the folder's bytes from what the coder unpacks
// from the packed stream; neither changes the size. The coders are stored
// as 7zz stores them: the one that reads the packed stream first.
void AddFilterBehindCoder(SevenZipFolder& folder, BranchFilter filter) {
    const Bytes id = filter == BranchFilter::Arm64 ? Bytes{0x0A} : Bytes{0x03, 0x03, 0x01, 0x03};
    folder.Coders.push_back({id, {}, 1, 1});
    folder.BindPairs = {{1, 0}};
    folder.PackedStreams = {0};
    folder.UnpackSizes = {folder.UnpackSizes.at(0), folder.UnpackSizes.at(0)};
}

// Stored bytes stay as they are; every coder that compresses gains from
// the filter, as other 7z writers apply it.
BranchFilter FilterFor(Method method, const std::vector<char>& head) {
    if (method == Method::Copy) {
        return BranchFilter::None;
    }
    return BranchFilterFor(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
}

// BCJ2 takes the place of the one-stream x86 filter where 7zz uses it: at
// the two highest levels. Its call and jump streams are held in memory on
// both sides, and can be most of the file, so only a file of a known size
// that the budget could hold whole gets them.
bool Bcj2Serves(Method method, int level, BranchFilter filter, std::uint64_t sizeHint,
                const EncoderBudget& budget) {
    return filter == BranchFilter::X86 && level >= 8 && method != Method::Copy &&
           sizeHint <= budget.MemoryBytes;
}

class SevenZipWriter final : public ArchiveWriter {
public:
    SevenZipWriter(const ArchiverOptions& options, OutputFile& out) : Options(options), Out(out) {}

    void KeepOldEntries(const OldArchive& old,
                        const std::vector<std::string>& replacedNames) override {
        const int fd = old.Fd;
        SevenZipArchive archive = ReadSevenZipArchive(fd, old.Path, Options.Budget);
        CopyPrefix(fd, archive.ArchiveStart, old.Path);
        StartArchive();
        const SevenZipHeaderModel& model = archive.Model;
        std::vector<bool> dropped(model.Entries.size(), false);
        if (!replacedNames.empty()) {
            std::set<std::vector<std::uint16_t>> replaced;
            for (const auto& name : replacedNames) {
                replaced.insert(SevenZipStoredName(name));
            }
            for (std::size_t e = 0; e < model.Entries.size(); ++e) {
                dropped[e] = replaced.count(model.Entries.Names.At(e).ToVector()) != 0;
            }
        }
        for (std::size_t i = 0; i < model.Folders.size(); ++i) {
            std::vector<std::size_t> entries;
            for (std::size_t e = archive.FolderFirstEntry[i];
                 entries.size() < model.Folders[i].SubstreamSizes.size(); ++e) {
                if (model.Entries.HasStream(e)) {
                    entries.push_back(e);
                }
            }
            const auto lost = std::count_if(entries.begin(), entries.end(),
                                            [&dropped](std::size_t e) { return dropped[e]; });
            if (lost == 0) {
                CopyFolder(fd, archive, i, old.Path);
            } else if (static_cast<std::size_t>(lost) < entries.size()) {
                RewriteFolder(fd, archive, i, entries, dropped, old.Path);
            }
        }
        // The old list becomes the new one: a header of millions of entries
        // is not held twice.
        archive.Model.Entries.RemoveWhere(dropped);
        Model.Entries = std::move(archive.Model.Entries);
        std::size_t addedUnits = 0;
        for (const auto& name : replacedNames) {
            addedUnits += name.size(); // UTF-8 bytes: never fewer than its UTF-16 units
        }
        Model.Entries.Reserve(replacedNames.size(), addedUnits);
    }

    void Add(const EntryInfo& entry, ByteSource& content) override {
        StartArchive();
        SevenZipEntry file;
        std::string name = entry.Name;
        const bool isDirectory = entry.IsDirectory();
        // 7z names folders without the slash that zip and bsdtar give them.
        while (isDirectory && name.size() > 1 && name.back() == '/') {
            name.pop_back();
        }
        file.Name = SevenZipStoredName(name);
        file.Modified = Filetime(entry.Modified);
        file.Attributes = (isDirectory ? AttributeDirectory : AttributeArchive) |
                          AttributeUnixExtension | (static_cast<std::uint32_t>(entry.Mode) << 16);
        if (!isDirectory) {
            // Sized by the entry, since every page of it is cleared; the
            // rest of a larger entry follows in `content`.
            std::vector<char> first(static_cast<std::size_t>(std::min<std::uint64_t>(
                std::max<std::uint64_t>(entry.SizeKnown ? entry.Size : UINT64_MAX, 4096),
                1 << 16)));
            first.resize(content.ReadFully(first.data(), first.size()));
            if (!first.empty()) {
                const BranchFilter filter = FilterFor(Options.Compression, first);
                PrefixedSource whole(std::move(first), content);
                Pack(whole, entry.SizeKnown ? entry.Size : UINT64_MAX, Options.Budget, filter);
                file.HasStream = true;
            } else {
                file.IsEmptyFile = true;
            }
        }
        Model.Entries.Append(file);
    }

    void Finish() override {
        StartArchive();
        Header = EncodeSevenZipHeader(Model);
        // The header says all the model did; the check needs only the header.
        Model = SevenZipHeaderModel();
        const Bytes stored = WritePackedHeader();
        const std::uint64_t storedOffset = Out.Position();
        Out.Write(stored);
        Out.Flush();
        const Bytes signature =
            EncodeSignatureHeader(storedOffset - ArchiveStart - SevenZipSignatureHeaderSize,
                                  stored.size(), Crc32Of(stored));
        Out.WriteAt(ArchiveStart, signature.data(), signature.size());
    }

    void CheckWritten(int fd) override {
        CheckSevenZipArchive(fd, Out.ArchivePath(), {Header, HeaderPacked}, Written,
                             Options.Budget);
    }

private:
    // A self-extractor's program in front of the old archive stays in front
    // of the new one, byte for byte.
    void CopyPrefix(int fd, std::uint64_t size, const std::string& oldPath) {
        FileRange prefix(fd, 0, size, oldPath);
        std::vector<char> block(CopyBlockSize);
        while (const std::size_t got = prefix.Read(block.data(), block.size())) {
            Out.Write(block.data(), got);
        }
    }

    // The signature header's place, filled in by Finish.
    void StartArchive() {
        if (!Started) {
            ArchiveStart = Out.Position();
            Out.Write(Bytes(SevenZipSignatureHeaderSize, 0));
            Started = true;
        }
    }

    void CopyFolder(int fd, const SevenZipArchive& archive, std::size_t index,
                    const std::string& oldPath) {
        const SevenZipFolder& folder = archive.Model.Folders[index];
        std::vector<char> block(CopyBlockSize);
        for (std::size_t k = 0; k < folder.PackedStreams.size(); ++k) {
            const std::size_t pack = archive.FolderFirstPack[index] + k;
            const SevenZipPackStream& stream = archive.Model.PackStreams.at(pack);
            FileRange range(fd, archive.PackOffsets[pack], stream.Size, oldPath);
            while (const std::size_t got = range.Read(block.data(), block.size())) {
                Out.Write(block.data(), got);
            }
            Model.PackStreams.push_back(stream);
        }
        Model.Folders.push_back(folder);
    }

    // Writes the header packed, where the packed form and the header that
    // stands for it are smaller than the plain header, and returns the
    // header that the start is to point at. A small header is packed by
    // our own encoder first; liblzma, whose tables cost more than the rest
    // of a small run, is asked as well only where that packing comes within
    // a quarter of paying, and the smallest form wins.
    Bytes WritePackedHeader() {
        std::optional<PackedHeader> best;
        if (Header.size() <= QuickHeaderLargest) {
            std::uint8_t properties[5];
            if (std::optional<Bytes> packed = PackLzmaBufferQuickly(Header, properties)) {
                best = HeaderPackedAs(std::move(*packed), properties);
            }
        }
        if (!best || best->Size() * 4 < Header.size() * 5) {
            std::uint8_t properties[5];
            PackedHeader full =
                HeaderPackedAs(PackLzmaBuffer(Header, properties, Out.ArchivePath()), properties);
            if (!best || full.Size() < best->Size()) {
                best = std::move(full);
            }
        }
        if (best->Size() >= Header.size()) {
            return Header;
        }
        Out.Write(best->Packed);
        HeaderPacked = true;
        return best->Encoded;
    }

    struct PackedHeader {
        Bytes Packed;
        Bytes Encoded; // the header that stands for the packed one
        std::size_t Size() const { return Packed.size() + Encoded.size(); }
    };

    PackedHeader HeaderPackedAs(Bytes packed, const std::uint8_t (&properties)[5]) const {
        SevenZipHeaderModel streams;
        streams.PackPosition = Out.Position() - ArchiveStart - SevenZipSignatureHeaderSize;
        streams.PackStreams.push_back({packed.size(), std::nullopt});
        SevenZipFolder folder;
        folder.Coders.push_back({{0x03, 0x01, 0x01}, Bytes(properties, properties + 5), 1, 1});
        folder.PackedStreams = {0};
        folder.UnpackSizes = {Header.size()};
        folder.UnpackCrc = Crc32Of(Header);
        folder.SubstreamSizes = {Header.size()};
        folder.SubstreamCrcs = {std::nullopt};
        streams.Folders.push_back(std::move(folder));
        Bytes encoded = EncodeSevenZipEncodedHeader(streams);
        return {std::move(packed), std::move(encoded)};
    }

    // Unpacks a solid folder that a replacement takes a file from, and
    // writes the files it keeps again as one folder, with the run's method.
    void RewriteFolder(int fd, const SevenZipArchive& archive, std::size_t index,
                       const std::vector<std::size_t>& entries, const std::vector<bool>& dropped,
                       const std::string& oldPath) {
        const SevenZipFolder& folder = archive.Model.Folders[index];
        const std::size_t pack = archive.FolderFirstPack[index];
        if (pack >= archive.Model.PackStreams.size()) {
            FailSevenZipDamage(oldPath, "a folder without its packed stream");
        }
        FileDescriptor scratch = UnnamedTemporaryFile(FolderOf(Out.ArchivePath()), oldPath);
        std::vector<bool> keep;
        for (const std::size_t e : entries) {
            keep.push_back(!dropped[e]);
        }
        OutputFile unpacked(scratch.Get(), Out.ArchivePath());
        std::uint32_t keptCrc = 0;
        KeptSubstreams kept(
            folder, keep,
            [&unpacked, &keptCrc](const std::uint8_t* data, std::size_t size) {
                keptCrc = UpdateCrc32(keptCrc, data, size);
                unpacked.Write(data, size);
            },
            oldPath);
        DecodeSevenZipFolder(
            fd, PackedPlacesOf(archive, index), folder,
            [&kept](const std::uint8_t* data, std::size_t size) { kept.Take(data, size); }, oldPath,
            "a solid block that holds a replaced file and others", Options.Budget);
        kept.Finish();
        unpacked.Flush();

        std::vector<char> head(std::min<std::uint64_t>(kept.Total(), 1 << 16));
        ReadExactlyAt(scratch.Get(), 0, head.data(), head.size(), Out.ArchivePath());
        FileRange content(scratch.Get(), 0, kept.Total(), Out.ArchivePath());
        EncoderBudget budget = Options.Budget;
        budget.Workers = static_cast<unsigned>(std::clamp<std::uint64_t>(
            (kept.Total() + RewrittenBytesPerWorker - 1) / RewrittenBytesPerWorker, 1,
            std::max(budget.Workers, 1u)));
        const PackedStream packed =
            Pack(content, kept.Total(), budget, FilterFor(Options.Compression, head));
        if (packed.UnpackSize != kept.Total() || packed.Crc != keptCrc) {
            Fail(Out.ArchivePath(), "a solid block's files did not read back from scratch");
        }
        SevenZipFolder& written = Model.Folders.back();
        written.SubstreamSizes = kept.Sizes();
        written.SubstreamCrcs = kept.Crcs();
        Written.back().UnpackedFd = scratch.Get();
        Unpacked.push_back(std::move(scratch));
    }

    // Writes one new folder from the content, with the run's method; where
    // a filter is given, the content goes through it on its way to the
    // coder. The size and CRC returned are those of the content as read.
    PackedStream Pack(ByteSource& input, std::uint64_t sizeHint, const EncoderBudget& budget,
                      BranchFilter filter) {
        if (Bcj2Serves(Options.Compression, Options.Level, filter, sizeHint, budget)) {
            return PackBcj2(input, sizeHint, budget);
        }
        std::optional<BranchFilteredSource> filtered;
        if (filter != BranchFilter::None) {
            // The checks of these two coders take the filter's decoding
            // from what it gave them while they were written.
            const bool undo =
                Options.Compression == Method::Ppmd || Options.Compression == Method::Lzma2;
            filtered.emplace(input, filter, undo, Out.ArchivePath());
        }
        ByteSource& content = filtered ? static_cast<ByteSource&>(*filtered) : input;
        PackedStream packed;
        SevenZipFolder folder;
        const std::uint64_t start = Out.Position();
        std::optional<DecodedWhileWritten> decoded;
        switch (Options.Compression) {
        case Method::Lzma2: {
            const Lzma2Plan plan = PlanLzma2(Options.Level, sizeHint, budget);
            if (!DecodesLzma2WhileWritten(plan)) {
                packed = WriteLzma2(content, Out, plan);
                folder =
                    SingleCoderFolder({0x21}, {Lzma2DictionaryProperty(plan.Dictionary)}, packed);
                break;
            }
            const Lzma2Written written = WriteLzma2Decoding(content, Out, plan, budget);
            packed = written.Packed;
            DecodedSum seen{written.Decoded.Size, written.Decoded.Crc};
            if (filtered) {
                if (seen.Size != packed.UnpackSize || seen.Crc != filtered->FilteredCrc()) {
                    Fail(Out.ArchivePath(), "the new archive failed its check: a new entry's "
                                            "LZMA2 data does not decode to the bytes packed");
                }
                seen = filtered->Undone();
            }
            decoded = DecodedWhileWritten{written.Decoded.PackSize, written.Decoded.PackedCrc,
                                          seen.Size, seen.Crc};
            folder = SingleCoderFolder({0x21}, {written.Property}, packed);
            break;
        }
        case Method::Lzma: {
            std::uint8_t properties[5];
            packed = WriteLzma(content, Out, Options.Level, sizeHint, properties);
            folder =
                SingleCoderFolder({0x03, 0x01, 0x01}, Bytes(properties, properties + 5), packed);
            break;
        }
        case Method::Bzip2:
            packed = WriteBzip2(content, Out, Options.Level);
            folder = SingleCoderFolder({0x04, 0x02, 0x02}, {}, packed);
            break;
        case Method::Deflate:
            packed = WriteDeflate(content, Out, Options.Level, sizeHint, budget);
            folder = SingleCoderFolder({0x04, 0x01, 0x08}, {}, packed);
            break;
        case Method::Copy:
            packed = WriteStored(content, Out);
            folder = SingleCoderFolder({0x00}, {}, packed);
            break;
        case Method::Ppmd: {
            const PpmdSettings settings = PlanPpmd(Options.Level, sizeHint, budget);
            const PpmdWritten written = WritePpmd(content, Out, settings, sizeHint);
            packed = written.Packed;
            DecodedSum seen = written.Decoded;
            if (filtered) {
                // The second thread decoded the filtered bytes; what liblzma's
                // own filter decoder made of those is what the archive gives.
                if (seen.Size != packed.UnpackSize || seen.Crc != filtered->FilteredCrc()) {
                    Fail(Out.ArchivePath(), "the new archive failed its check: a new entry's "
                                            "PPMd data does not decode to the bytes packed");
                }
                seen = filtered->Undone();
            }
            decoded = DecodedWhileWritten{packed.PackSize, written.PackedCrc, seen.Size, seen.Crc};
            folder = SingleCoderFolder({0x03, 0x04, 0x01}, PpmdPropertiesOf(settings), packed);
            break;
        }
        }
        std::optional<FilteredInput> filteredInput;
        if (filtered) {
            if (packed.UnpackSize != filtered->InputSize()) {
                Fail(Out.ArchivePath(), "a filtered entry's size changed while it was packed");
            }
            packed.Crc = filtered->InputCrc();
            folder.SubstreamCrcs = {packed.Crc};
            AddFilterBehindCoder(folder, filter);
            if (Options.Compression == Method::Lzma2 && !decoded) {
                filteredInput = FilteredInput{filtered->FilteredCrc(), filtered->ResumePoints(),
                                              filtered->Undone()};
            }
        }
        Model.PackStreams.push_back({Out.Position() - start, std::nullopt});
        Written.push_back({Model.Folders.size(), packed.UnpackSize, packed.Crc, decoded,
                           input.FilePath(), -1, std::move(filteredInput)});
        Model.Folders.push_back(std::move(folder));
        return packed;
    }

    // The main stream of a BCJ2 folder, with the run's method; the check
    // decodes the whole folder afterwards.
    PackedStream WriteBcj2Main(ByteSource& main, std::uint64_t sizeHint,
                               const EncoderBudget& budget, SevenZipCoder& coder) {
        PackedStream packed;
        switch (Options.Compression) {
        case Method::Lzma2: {
            const Lzma2Plan plan = PlanLzma2(Options.Level, sizeHint, budget);
            packed = WriteLzma2(main, Out, plan);
            coder = {{0x21}, {Lzma2DictionaryProperty(plan.Dictionary)}, 1, 1};
            break;
        }
        case Method::Lzma: {
            std::uint8_t properties[5];
            packed = WriteLzma(main, Out, Options.Level, sizeHint, properties);
            coder = {{0x03, 0x01, 0x01}, Bytes(properties, properties + 5), 1, 1};
            break;
        }
        case Method::Ppmd: {
            const PpmdSettings settings = PlanPpmd(Options.Level, sizeHint, budget);
            packed = WritePpmdUnchecked(main, Out, settings);
            coder = {{0x03, 0x04, 0x01}, PpmdPropertiesOf(settings), 1, 1};
            break;
        }
        case Method::Bzip2:
            packed = WriteBzip2(main, Out, Options.Level);
            coder = {{0x04, 0x02, 0x02}, {}, 1, 1};
            break;
        case Method::Deflate:
            packed = WriteDeflate(main, Out, Options.Level, sizeHint, budget);
            coder = {{0x04, 0x01, 0x08}, {}, 1, 1};
            break;
        case Method::Copy:
            packed = WriteStored(main, Out);
            coder = {{0x00}, {}, 1, 1};
            break;
        }
        return packed;
    }

    // BCJ2's folder as 7zz writes it: the LZMA coders of the jump and call
    // streams, the main stream's coder, then BCJ2, whose four in streams
    // they feed; the packed streams in the order main, decisions, calls,
    // jumps. The main stream is packed as it is split; the other three
    // follow from memory.
    PackedStream PackBcj2(ByteSource& input, std::uint64_t sizeHint, const EncoderBudget& budget) {
        Bcj2SplitSource split(input, sizeHint);
        const std::uint64_t start = Out.Position();
        SevenZipCoder mainCoder;
        const PackedStream main = WriteBcj2Main(split, sizeHint, budget, mainCoder);
        const std::uint64_t mainPacked = Out.Position() - start;
        const Bcj2Encoder& streams = split.Streams();
        if (main.UnpackSize + streams.Calls().size() + streams.Jumps().size() !=
            split.InputSize()) {
            Fail(Out.ArchivePath(), "an executable's streams do not add up to its size");
        }
        std::uint8_t callProperties[5];
        std::uint8_t jumpProperties[5];
        const Bytes calls = PackBcj2Addresses(streams.Calls(), Options.Level, split.InputSize(),
                                              callProperties, Out.ArchivePath());
        const Bytes jumps = PackBcj2Addresses(streams.Jumps(), Options.Level, split.InputSize(),
                                              jumpProperties, Out.ArchivePath());
        Out.Write(streams.Decisions());
        Out.Write(calls);
        Out.Write(jumps);

        SevenZipFolder folder;
        folder.Coders = {
            {{0x03, 0x01, 0x01}, Bytes(jumpProperties, jumpProperties + 5), 1, 1},
            {{0x03, 0x01, 0x01}, Bytes(callProperties, callProperties + 5), 1, 1},
            mainCoder,
            {{0x03, 0x03, 0x01, 0x1B}, {}, 4, 1},
        };
        // BCJ2's in streams are 3 to 6: main, calls, jumps, decisions.
        folder.BindPairs = {{5, 0}, {4, 1}, {3, 2}};
        folder.PackedStreams = {2, 6, 1, 0};
        folder.UnpackSizes = {streams.Jumps().size(), streams.Calls().size(), main.UnpackSize,
                              split.InputSize()};
        folder.SubstreamSizes = {split.InputSize()};
        folder.SubstreamCrcs = {split.InputCrc()};
        Model.PackStreams.push_back({mainPacked, std::nullopt});
        Model.PackStreams.push_back({streams.Decisions().size(), std::nullopt});
        Model.PackStreams.push_back({calls.size(), std::nullopt});
        Model.PackStreams.push_back({jumps.size(), std::nullopt});
        Written.push_back({Model.Folders.size(),
                           split.InputSize(),
                           split.InputCrc(),
                           std::nullopt,
                           {},
                           -1,
                           std::nullopt});
        Model.Folders.push_back(std::move(folder));
        PackedStream packed;
        packed.UnpackSize = split.InputSize();
        packed.PackSize = Out.Position() - start;
        packed.Crc = split.InputCrc();
        return packed;
    }

    const ArchiverOptions& Options;
    OutputFile& Out;
    SevenZipHeaderModel Model;
    std::vector<WrittenFolder> Written;
    // The rewritten folders' files as the old archive held them, until the check.
    std::vector<FileDescriptor> Unpacked;
    Bytes Header; // plain
    bool HeaderPacked = false;
    bool Started = false;
    std::uint64_t ArchiveStart = 0;
};

} // namespace

std::unique_ptr<ArchiveWriter> MakeSevenZipWriter(const ArchiverOptions& options, OutputFile& out) {
    return std::make_unique<SevenZipWriter>(options, out);
}
