// The 7z writer. The header model (SevenZipModel.h) holds the whole archive
// as it will be written: old folders copied byte for byte with their
// records, old entries with every property they had, and new entries
// appended, one folder each. Only a solid folder that loses a file to a
// replacement is unpacked, and the files it keeps are written again as new
// folders. Every folder written in this run is remembered with the size and
// CRC of the bytes read for it, so that CheckWritten can unpack it from the
// finished file and compare.

#include "ArchiveWriter.h"
#include "DeflateEncoder.h"
#include "Failure.h"
#include "FileIo.h"
#include "Lzma2Encoder.h"
#include "PpmdStream.h"
#include "SevenZipCheck.h"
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
#include <set>

namespace {

constexpr std::uint64_t UnixToFiletimeSeconds = 11644473600ULL;
constexpr std::uint32_t AttributeDirectory = 0x10;
constexpr std::uint32_t AttributeArchive = 0x20;
// The high 16 bits hold the Unix mode.
constexpr std::uint32_t AttributeUnixExtension = 0x8000;
constexpr std::size_t CopyBlockSize = 1 << 20;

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

class SevenZipWriter final : public ArchiveWriter {
public:
    SevenZipWriter(const ArchiverOptions& options, OutputFile& out) : Options(options), Out(out) {}

    void KeepOldEntries(const OldArchive& old,
                        const std::vector<std::string>& replacedNames) override {
        const int fd = old.Fd;
        const SevenZipArchive archive = ReadSevenZipArchive(fd, old.Path, Options.Budget);
        CopyPrefix(fd, archive.ArchiveStart, old.Path);
        StartArchive();
        const SevenZipHeaderModel& model = archive.Model;
        std::set<std::vector<std::uint16_t>> replaced;
        for (const auto& name : replacedNames) {
            replaced.insert(SevenZipStoredName(name));
        }
        std::vector<bool> dropped;
        for (const auto& entry : model.Entries) {
            dropped.push_back(replaced.count(entry.Name) != 0);
        }
        for (std::size_t i = 0; i < model.Folders.size(); ++i) {
            std::vector<std::size_t> entries;
            for (std::size_t e = archive.FolderFirstEntry[i];
                 entries.size() < model.Folders[i].SubstreamSizes.size(); ++e) {
                if (model.Entries[e].HasStream) {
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
        for (std::size_t e = 0; e < model.Entries.size(); ++e) {
            if (!dropped[e]) {
                Model.Entries.push_back(model.Entries[e]);
            }
        }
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
            std::vector<char> first(1 << 16);
            first.resize(content.ReadFully(first.data(), first.size()));
            if (!first.empty()) {
                PrefixedSource whole(std::move(first), content);
                Pack(whole, entry.SizeKnown ? entry.Size : UINT64_MAX);
                file.HasStream = true;
            } else {
                file.IsEmptyFile = true;
            }
        }
        Model.Entries.push_back(std::move(file));
    }

    void Finish() override {
        StartArchive();
        HeaderOffset = Out.Position();
        Header = EncodeSevenZipHeader(Model);
        Out.Write(Header);
        Out.Flush();
        const Bytes signature =
            EncodeSignatureHeader(HeaderOffset - ArchiveStart - SevenZipSignatureHeaderSize,
                                  Header.size(), Crc32Of(Header));
        Out.WriteAt(ArchiveStart, signature.data(), signature.size());
    }

    void CheckWritten(int fd) override {
        CheckSevenZipArchive(fd, Out.ArchivePath(), Header, Written, Options.Budget);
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

    // Unpacks a solid folder that a replacement takes a file from, and
    // writes each file it keeps as a folder of its own.
    void RewriteFolder(int fd, const SevenZipArchive& archive, std::size_t index,
                       const std::vector<std::size_t>& entries, const std::vector<bool>& dropped,
                       const std::string& oldPath) {
        const SevenZipFolder& folder = archive.Model.Folders[index];
        const std::size_t pack = archive.FolderFirstPack[index];
        if (pack >= archive.Model.PackStreams.size()) {
            Fail(oldPath, "damaged header: a folder without its packed stream");
        }
        const FileDescriptor scratch = UnnamedTemporaryFile(FolderOf(Out.ArchivePath()), oldPath);
        {
            OutputFile unpacked(scratch.Get(), Out.ArchivePath());
            DecodeSevenZipFolder(
                fd, archive.PackOffsets[pack], archive.Model.PackStreams[pack].Size, folder,
                [&unpacked](const std::uint8_t* data, std::size_t size) {
                    unpacked.Write(data, size);
                },
                oldPath, "a solid block that holds a replaced file and others", Options.Budget);
            unpacked.Flush();
        }
        std::uint64_t offset = 0;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const std::uint64_t size = folder.SubstreamSizes[k];
            if (!dropped[entries[k]]) {
                FileRange content(scratch.Get(), offset, size, Out.ArchivePath());
                const PackedStream packed = Pack(content, size);
                const std::optional<std::uint32_t>& crc = folder.SubstreamCrcs[k];
                if (packed.UnpackSize != size || (crc && *crc != packed.Crc)) {
                    Fail(oldPath,
                         "damaged archive: a file of a solid block does not match its CRC");
                }
            }
            offset += size;
        }
    }

    // Writes one new folder from the content, with the run's method.
    PackedStream Pack(ByteSource& content, std::uint64_t sizeHint) {
        PackedStream packed;
        SevenZipFolder folder;
        const std::uint64_t start = Out.Position();
        std::optional<DecodedWhileWritten> decoded;
        switch (Options.Compression) {
        case Method::Lzma2: {
            const Lzma2Plan plan = PlanLzma2(Options.Level, sizeHint, Options.Budget);
            packed = WriteLzma2(content, Out, plan);
            folder = SingleCoderFolder({0x21}, {Lzma2DictionaryProperty(plan.Dictionary)}, packed);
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
            packed = WriteDeflate(content, Out, Options.Level, sizeHint, Options.Budget);
            folder = SingleCoderFolder({0x04, 0x01, 0x08}, {}, packed);
            break;
        case Method::Copy:
            packed = WriteStored(content, Out);
            folder = SingleCoderFolder({0x00}, {}, packed);
            break;
        case Method::Ppmd: {
            const PpmdSettings settings = PlanPpmd(Options.Level, sizeHint, Options.Budget);
            const PpmdWritten written = WritePpmd(content, Out, settings);
            packed = written.Packed;
            decoded = DecodedWhileWritten{packed.PackSize, written.PackedCrc, written.Decoded.Size,
                                          written.Decoded.Crc};
            folder = SingleCoderFolder({0x03, 0x04, 0x01}, PpmdPropertiesOf(settings), packed);
            break;
        }
        }
        Model.PackStreams.push_back({Out.Position() - start, std::nullopt});
        Written.push_back(
            {Model.Folders.size(), packed.UnpackSize, packed.Crc, decoded, content.FilePath()});
        Model.Folders.push_back(std::move(folder));
        return packed;
    }

    const ArchiverOptions& Options;
    OutputFile& Out;
    SevenZipHeaderModel Model;
    std::vector<WrittenFolder> Written;
    bool Started = false;
    std::uint64_t ArchiveStart = 0;
    std::uint64_t HeaderOffset = 0;
    Bytes Header;
};

} // namespace

std::unique_ptr<ArchiveWriter> MakeSevenZipWriter(const ArchiverOptions& options, OutputFile& out) {
    return std::make_unique<SevenZipWriter>(options, out);
}
