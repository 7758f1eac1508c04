#include "ArchiveWriter.h"
#include "Failure.h"
#include "Lzma2Encoder.h"
#include "SevenZipHeader.h"
#include "StreamEncoders.h"

#include <cstring>

namespace {

constexpr std::size_t SignatureHeaderSize = 32;
constexpr std::uint64_t UnixToFiletimeSeconds = 11644473600ULL;
constexpr std::uint32_t AttributeDirectory = 0x10;
constexpr std::uint32_t AttributeArchive = 0x20;
// The high 16 bits hold the Unix mode.
constexpr std::uint32_t AttributeUnixExtension = 0x8000;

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

private:
    std::vector<char> Prefix;
    std::size_t Used = 0;
    ByteSource& Rest;
};

class SevenZipWriter final : public ArchiveWriter {
public:
    SevenZipWriter(const ArchiverOptions& options, OutputFile& out) : Options(options), Out(out) {
        const std::vector<std::uint8_t> placeholder(SignatureHeaderSize, 0);
        Out.Write(placeholder);
    }

    void KeepOldEntries(const OldArchive& old,
                        const std::vector<std::string>& replacedNames) override {
        ReencodeOldEntries(old, ArchiveType::SevenZip, replacedNames, *this);
    }

    void CheckWritten(int) override {}

    void Add(const EntryInfo& entry, ByteSource& content) override {
        SevenZipFile file;
        file.Name = entry.Name;
        file.IsDirectory = entry.IsDirectory();
        // 7z names folders without the slash that zip and libarchive give them.
        while (file.IsDirectory && file.Name.size() > 1 && file.Name.back() == '/') {
            file.Name.pop_back();
        }
        file.Modified = Filetime(entry.Modified);
        file.Attributes = (file.IsDirectory ? AttributeDirectory : AttributeArchive) |
                          AttributeUnixExtension | (static_cast<std::uint32_t>(entry.Mode) << 16);
        if (!file.IsDirectory) {
            std::vector<char> first(1 << 16);
            first.resize(content.ReadFully(first.data(), first.size()));
            if (!first.empty()) {
                PrefixedSource whole(std::move(first), content);
                Folders.push_back(Pack(whole, entry.SizeKnown ? entry.Size : UINT64_MAX));
                file.HasStream = true;
            }
        }
        Files.push_back(file);
    }

    void Finish() override {
        const std::uint64_t headerOffset = Out.Position() - SignatureHeaderSize;
        const std::vector<std::uint8_t> header = EncodeSevenZipHeader(Folders, Files);
        Out.Write(header);
        Out.Flush();
        const std::vector<std::uint8_t> signature =
            EncodeSignatureHeader(headerOffset, header.size(), Crc32Of(header));
        Out.WriteAt(0, signature.data(), signature.size());
    }

private:
    SevenZipFolder Pack(ByteSource& content, std::uint64_t sizeHint) {
        SevenZipFolder folder;
        PackedStream packed;
        switch (Options.Compression) {
        case Method::Lzma2: {
            const Lzma2Plan plan = PlanLzma2(Options.Level, sizeHint, Options.Budget);
            folder.CoderId = {0x21};
            folder.Properties = {Lzma2DictionaryProperty(plan.Dictionary)};
            packed = WriteLzma2(content, Out, plan);
            break;
        }
        case Method::Lzma: {
            std::uint8_t properties[5];
            packed = WriteLzma(content, Out, Options.Level, sizeHint, properties);
            folder.CoderId = {0x03, 0x01, 0x01};
            folder.Properties.assign(properties, properties + 5);
            break;
        }
        case Method::Bzip2:
            folder.CoderId = {0x04, 0x02, 0x02};
            packed = WriteBzip2(content, Out, Options.Level);
            break;
        case Method::Copy:
            folder.CoderId = {0x00};
            packed = WriteStored(content, Out);
            break;
        case Method::Ppmd:
        case Method::Deflate:
            Fail(Out.ArchivePath(),
                 std::string("this 7z writer cannot encode ") + MethodName(Options.Compression));
        }
        folder.PackSize = packed.PackSize;
        folder.UnpackSize = packed.UnpackSize;
        folder.Crc = packed.Crc;
        return folder;
    }

    const ArchiverOptions& Options;
    OutputFile& Out;
    std::vector<SevenZipFolder> Folders;
    std::vector<SevenZipFile> Files;
};

} // namespace

std::unique_ptr<ArchiveWriter> MakeSevenZipWriter(const ArchiverOptions& options, OutputFile& out) {
    return std::make_unique<SevenZipWriter>(options, out);
}
