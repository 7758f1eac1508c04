#include "SevenZipReader.h"

#include "Crc32.h"
#include "Failure.h"
#include "FileIo.h"
#include "SevenZipFolderDecoder.h"
#include "SevenZipHeader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Id = SevenZipId;

namespace {

// A header larger than this is taken for damage rather than unpacked.
constexpr std::uint64_t LargestHeader = std::uint64_t{1} << 30;
// More coders or streams in one folder than any writer makes.
constexpr std::uint64_t MostFolderStreams = 64;

// Reads the numbers and fields of a header, each read checked against its end.
class HeaderParser {
public:
    HeaderParser(const std::uint8_t* data, std::size_t size, const std::string& archivePath)
        : At(data), End(data + size), ArchivePath(archivePath) {}

    [[noreturn]] void Damaged(const std::string& why) const {
        Fail(ArchivePath, "damaged header: " + why);
    }
    [[noreturn]] void Unknown(std::uint64_t id, const char* where) const {
        char number[24];
        std::snprintf(number, sizeof number, "0x%02llX", static_cast<unsigned long long>(id));
        Fail(ArchivePath, std::string("cannot be updated: its header holds a property this "
                                      "archiver does not know (") +
                              number + " in " + where + "), which it would have to drop");
    }

    std::size_t Remaining() const { return static_cast<std::size_t>(End - At); }
    bool AtEnd() const { return At == End; }

    std::uint8_t Byte() {
        if (At == End) {
            Damaged("it ends early");
        }
        return *At++;
    }
    std::uint64_t Number() {
        const std::uint8_t first = Byte();
        std::uint8_t mask = 0x80;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                const std::uint64_t high = first & (mask - 1u);
                return value | (high << (8 * i));
            }
            value |= std::uint64_t{Byte()} << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    // A count of items that each take at least one byte of what is left.
    std::size_t Count() {
        const std::uint64_t count = Number();
        if (count > Remaining()) {
            Damaged("a count larger than the header");
        }
        return static_cast<std::size_t>(count);
    }
    std::uint32_t Uint32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= std::uint32_t{Byte()} << (8 * i);
        }
        return value;
    }
    std::uint64_t Uint64() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value |= std::uint64_t{Byte()} << (8 * i);
        }
        return value;
    }
    Bytes Take(std::uint64_t size) {
        if (size > Remaining()) {
            Damaged("it ends early");
        }
        Bytes out(At, At + size);
        At += size;
        return out;
    }
    HeaderParser Part(std::uint64_t size) {
        if (size > Remaining()) {
            Damaged("it ends early");
        }
        HeaderParser part(At, static_cast<std::size_t>(size), ArchivePath);
        At += size;
        return part;
    }
    std::vector<bool> Bits(std::size_t count) {
        std::vector<bool> bits(count);
        std::uint8_t byte = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (i % 8 == 0) {
                byte = Byte();
            }
            bits[i] = (byte & (0x80 >> (i % 8))) != 0;
        }
        return bits;
    }
    std::vector<bool> Defined(std::size_t count) {
        if (Byte() != 0) {
            return std::vector<bool>(count, true);
        }
        return Bits(count);
    }
    std::vector<std::optional<std::uint32_t>> Digests(std::size_t count) {
        const std::vector<bool> defined = Defined(count);
        std::vector<std::optional<std::uint32_t>> crcs(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (defined[i]) {
                crcs[i] = Uint32();
            }
        }
        return crcs;
    }
    void Expect(std::uint8_t id, const char* what) {
        if (Number() != id) {
            Damaged(std::string("no ") + what + " where one belongs");
        }
    }

private:
    const std::uint8_t* At;
    const std::uint8_t* End;
    const std::string& ArchivePath;
};

void ParsePackInfo(HeaderParser& in, SevenZipHeaderModel& model) {
    model.PackPosition = in.Number();
    model.PackStreams.resize(in.Count());
    for (;;) {
        const std::uint64_t id = in.Number();
        if (id == Id::End) {
            return;
        }
        if (id == Id::Size) {
            for (auto& pack : model.PackStreams) {
                pack.Size = in.Number();
            }
        } else if (id == Id::Crc) {
            const auto crcs = in.Digests(model.PackStreams.size());
            for (std::size_t i = 0; i < crcs.size(); ++i) {
                model.PackStreams[i].Crc = crcs[i];
            }
        } else {
            in.Unknown(id, "the pack info");
        }
    }
}

SevenZipFolder ParseFolder(HeaderParser& in) {
    SevenZipFolder folder;
    const std::uint64_t coders = in.Number();
    if (coders == 0 || coders > MostFolderStreams) {
        in.Damaged("a folder with " + std::to_string(coders) + " coders");
    }
    std::uint64_t inStreams = 0;
    std::uint64_t outStreams = 0;
    for (std::uint64_t i = 0; i < coders; ++i) {
        SevenZipCoder coder;
        const std::uint8_t flags = in.Byte();
        if ((flags & 0xC0) != 0) {
            in.Damaged("a coder with flags this archiver does not know");
        }
        coder.Id = in.Take(flags & 0x0F);
        if ((flags & 0x10) != 0) {
            coder.InStreams = in.Number();
            coder.OutStreams = in.Number();
            if (coder.InStreams > MostFolderStreams || coder.OutStreams > MostFolderStreams) {
                in.Damaged("a coder with too many streams");
            }
        }
        if ((flags & 0x20) != 0) {
            coder.Properties = in.Take(in.Number());
        }
        inStreams += coder.InStreams;
        outStreams += coder.OutStreams;
        folder.Coders.push_back(std::move(coder));
    }
    if (outStreams == 0 || inStreams < outStreams - 1) {
        in.Damaged("a folder whose coders cannot be bound");
    }
    for (std::uint64_t i = 0; i + 1 < outStreams; ++i) {
        SevenZipBindPair pair;
        pair.InIndex = in.Number();
        pair.OutIndex = in.Number();
        if (pair.InIndex >= inStreams || pair.OutIndex >= outStreams) {
            in.Damaged("a bind pair out of range");
        }
        folder.BindPairs.push_back(pair);
    }
    const std::uint64_t packed = inStreams - folder.BindPairs.size();
    if (packed == 1) {
        for (std::uint64_t index = 0; index < inStreams; ++index) {
            if (std::none_of(folder.BindPairs.begin(), folder.BindPairs.end(),
                             [index](const SevenZipBindPair& p) { return p.InIndex == index; })) {
                folder.PackedStreams.push_back(index);
                break;
            }
        }
        if (folder.PackedStreams.empty()) {
            in.Damaged("a folder that reads no packed stream");
        }
    } else {
        for (std::uint64_t i = 0; i < packed; ++i) {
            folder.PackedStreams.push_back(in.Number());
        }
    }
    folder.UnpackSizes.resize(outStreams);
    return folder;
}

void ParseUnpackInfo(HeaderParser& in, SevenZipHeaderModel& model) {
    in.Expect(Id::Folder, "folder list");
    model.Folders.resize(in.Count());
    if (in.Byte() != 0) {
        in.Damaged("folders kept outside the header");
    }
    for (auto& folder : model.Folders) {
        folder = ParseFolder(in);
    }
    in.Expect(Id::CodersUnpackSize, "unpack sizes");
    for (auto& folder : model.Folders) {
        for (auto& size : folder.UnpackSizes) {
            size = in.Number();
        }
        folder.SubstreamSizes = {folder.UnpackSize()};
    }
    for (;;) {
        const std::uint64_t id = in.Number();
        if (id == Id::End) {
            break;
        }
        if (id != Id::Crc) {
            in.Unknown(id, "the folder info");
        }
        const auto crcs = in.Digests(model.Folders.size());
        for (std::size_t i = 0; i < crcs.size(); ++i) {
            model.Folders[i].UnpackCrc = crcs[i];
        }
    }
    for (auto& folder : model.Folders) {
        folder.SubstreamCrcs = {folder.UnpackCrc};
    }
}

void ParseSubStreamsInfo(HeaderParser& in, std::vector<SevenZipFolder>& folders) {
    std::uint64_t id = in.Number();
    if (id == Id::NumUnpackStream) {
        for (auto& folder : folders) {
            const std::size_t count = in.Count();
            folder.SubstreamSizes.assign(count, 0);
            folder.SubstreamCrcs.assign(count, std::nullopt);
            if (count == 1) {
                folder.SubstreamSizes[0] = folder.UnpackSize();
                folder.SubstreamCrcs[0] = folder.UnpackCrc;
            }
        }
        id = in.Number();
    }
    const bool sizesGiven = id == Id::Size;
    for (auto& folder : folders) {
        const std::size_t count = folder.SubstreamSizes.size();
        if (count < 2) {
            continue;
        }
        if (!sizesGiven) {
            in.Damaged("a folder of several files without their sizes");
        }
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i + 1 < count; ++i) {
            folder.SubstreamSizes[i] = in.Number();
            sum += folder.SubstreamSizes[i];
            if (sum < folder.SubstreamSizes[i] || sum > folder.UnpackSize()) {
                in.Damaged("files larger than their folder");
            }
        }
        folder.SubstreamSizes[count - 1] = folder.UnpackSize() - sum;
    }
    if (sizesGiven) {
        id = in.Number();
    }
    std::size_t listed = 0;
    for (const auto& folder : folders) {
        if (!(folder.SubstreamSizes.size() == 1 && folder.UnpackCrc)) {
            listed += folder.SubstreamSizes.size();
        }
    }
    for (; id != Id::End; id = in.Number()) {
        if (id != Id::Crc) {
            in.Unknown(id, "the substream info");
        }
        const auto crcs = in.Digests(listed);
        std::size_t next = 0;
        for (auto& folder : folders) {
            if (folder.SubstreamSizes.size() == 1 && folder.UnpackCrc) {
                continue;
            }
            for (auto& crc : folder.SubstreamCrcs) {
                crc = crcs[next++];
            }
        }
    }
}

void ParseStreamsInfo(HeaderParser& in, SevenZipHeaderModel& model) {
    for (;;) {
        const std::uint64_t id = in.Number();
        if (id == Id::End) {
            return;
        }
        if (id == Id::PackInfo) {
            ParsePackInfo(in, model);
        } else if (id == Id::UnpackInfo) {
            ParseUnpackInfo(in, model);
        } else if (id == Id::SubStreamsInfo) {
            ParseSubStreamsInfo(in, model.Folders);
        } else {
            in.Unknown(id, "the streams info");
        }
    }
}

template <typename T>
void ParseOptionalVector(HeaderParser& in, std::vector<SevenZipEntry>& entries,
                         std::optional<T> SevenZipEntry::*field) {
    const std::vector<bool> defined = in.Defined(entries.size());
    if (in.Byte() != 0) {
        in.Damaged("a file property kept outside the header");
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (defined[i]) {
            if constexpr (sizeof(T) == 8) {
                entries[i].*field = in.Uint64();
            } else {
                entries[i].*field = in.Uint32();
            }
        }
    }
}

void ParseNames(HeaderParser& in, std::vector<SevenZipEntry>& entries) {
    if (in.Byte() != 0) {
        in.Damaged("names kept outside the header");
    }
    for (auto& entry : entries) {
        for (;;) {
            const std::uint16_t low = in.Byte();
            const std::uint16_t unit = static_cast<std::uint16_t>(low | (in.Byte() << 8));
            if (unit == 0) {
                break;
            }
            entry.Name.push_back(unit);
        }
    }
}

void ParseFilesInfo(HeaderParser& in, std::vector<SevenZipEntry>& entries) {
    entries.resize(in.Count());
    std::vector<bool> emptyStream(entries.size(), false);
    std::vector<bool> emptyFile;
    std::vector<bool> anti;
    std::size_t emptyStreams = 0;
    std::vector<std::uint64_t> seen;
    for (;;) {
        const std::uint64_t id = in.Number();
        if (id == Id::End) {
            break;
        }
        HeaderParser body = in.Part(in.Number());
        if (id == Id::Dummy) {
            continue;
        }
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
            in.Damaged("a file property given twice");
        }
        seen.push_back(id);
        switch (id) {
        case Id::EmptyStream:
            emptyStream = body.Bits(entries.size());
            emptyStreams =
                static_cast<std::size_t>(std::count(emptyStream.begin(), emptyStream.end(), true));
            break;
        case Id::EmptyFile:
            emptyFile = body.Bits(emptyStreams);
            break;
        case Id::Anti:
            anti = body.Bits(emptyStreams);
            break;
        case Id::Name:
            ParseNames(body, entries);
            break;
        case Id::CreationTime:
            ParseOptionalVector(body, entries, &SevenZipEntry::Created);
            break;
        case Id::AccessTime:
            ParseOptionalVector(body, entries, &SevenZipEntry::Accessed);
            break;
        case Id::ModificationTime:
            ParseOptionalVector(body, entries, &SevenZipEntry::Modified);
            break;
        case Id::WindowsAttributes:
            ParseOptionalVector(body, entries, &SevenZipEntry::Attributes);
            break;
        case Id::StartPosition:
            ParseOptionalVector(body, entries, &SevenZipEntry::StartPosition);
            break;
        default:
            in.Unknown(id, "the file info");
        }
        if (!body.AtEnd()) {
            in.Damaged("a file property longer than what it holds");
        }
    }
    if (!entries.empty() && std::find(seen.begin(), seen.end(), Id::Name) == seen.end()) {
        in.Damaged("files without names");
    }
    std::size_t empty = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].HasStream = !emptyStream[i];
        if (emptyStream[i]) {
            entries[i].IsEmptyFile = !emptyFile.empty() && emptyFile[empty];
            entries[i].IsAnti = !anti.empty() && anti[empty];
            ++empty;
        }
    }
}

SevenZipHeaderModel ParseHeaderBody(HeaderParser& in) {
    SevenZipHeaderModel model;
    std::uint64_t id = in.Number();
    if (id == Id::ArchiveProperties) {
        in.Unknown(id, "the header");
    }
    if (id == Id::AdditionalStreamsInfo) {
        in.Unknown(id, "the header");
    }
    if (id == Id::MainStreamsInfo) {
        ParseStreamsInfo(in, model);
        id = in.Number();
    }
    if (id == Id::FilesInfo) {
        ParseFilesInfo(in, model.Entries);
        id = in.Number();
    }
    if (id != Id::End) {
        in.Unknown(id, "the header");
    }
    std::size_t substreams = 0;
    for (const auto& folder : model.Folders) {
        substreams += folder.SubstreamSizes.size();
    }
    const auto withStream =
        static_cast<std::size_t>(std::count_if(model.Entries.begin(), model.Entries.end(),
                                               [](const SevenZipEntry& e) { return e.HasStream; }));
    if (withStream != substreams) {
        in.Damaged("the files do not match the folders' streams");
    }
    return model;
}

std::uint64_t Uint64At(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value |= std::uint64_t{bytes[i]} << (8 * i);
    }
    return value;
}

std::uint32_t Uint32At(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= std::uint32_t{bytes[i]} << (8 * i);
    }
    return value;
}

// Where each pack stream starts, and which pack streams and entries each
// folder takes; every pack stream must lie inside the file.
void Locate(SevenZipArchive& archive, const SevenZipHeaderModel& model, std::uint64_t fileSize,
            const std::string& archivePath) {
    archive.PackOffsets.clear();
    archive.FolderFirstPack.clear();
    archive.FolderFirstEntry.clear();
    std::uint64_t offset = SevenZipSignatureHeaderSize + model.PackPosition;
    if (offset < model.PackPosition) {
        Fail(archivePath, "damaged header: packed data beyond any file");
    }
    for (const auto& pack : model.PackStreams) {
        archive.PackOffsets.push_back(offset);
        if (pack.Size > fileSize || offset > fileSize - pack.Size) {
            Fail(archivePath, "truncated archive");
        }
        offset += pack.Size;
    }
    std::size_t pack = 0;
    std::size_t entry = 0;
    for (const auto& folder : model.Folders) {
        archive.FolderFirstPack.push_back(pack);
        pack += folder.PackedStreams.size();
        while (entry < model.Entries.size() && !model.Entries[entry].HasStream) {
            ++entry;
        }
        archive.FolderFirstEntry.push_back(entry);
        for (std::size_t streams = folder.SubstreamSizes.size(); streams > 0; ++entry) {
            if (model.Entries[entry].HasStream) {
                --streams;
            }
        }
    }
    if (pack > model.PackStreams.size()) {
        Fail(archivePath, "damaged header: folders read more packed streams than there are");
    }
}

// Unpacks an encoded header: the folders of its streams info, one after another.
Bytes UnpackHeader(int fd, const Bytes& encoded, std::uint64_t fileSize,
                   const std::string& archivePath) {
    HeaderParser in(encoded.data() + 1, encoded.size() - 1, archivePath);
    SevenZipHeaderModel streams;
    ParseStreamsInfo(in, streams);
    SevenZipArchive located;
    streams.Entries.clear();
    for (const auto& folder : streams.Folders) {
        if (std::any_of(folder.Coders.begin(), folder.Coders.end(), IsSevenZipEncryption)) {
            Fail(archivePath, "header is encrypted: an archive whose file list is protected by a "
                              "password cannot be updated");
        }
        SevenZipEntry entry;
        entry.HasStream = true;
        streams.Entries.insert(streams.Entries.end(), folder.SubstreamSizes.size(), entry);
    }
    Locate(located, streams, fileSize, archivePath);
    Bytes plain;
    for (std::size_t i = 0; i < streams.Folders.size(); ++i) {
        const SevenZipFolder& folder = streams.Folders[i];
        if (folder.UnpackSize() > LargestHeader - plain.size()) {
            Fail(archivePath, "damaged header: larger than any archive's");
        }
        const std::size_t first = located.FolderFirstPack[i];
        if (first >= streams.PackStreams.size()) {
            Fail(archivePath, "damaged header: its packed stream is missing");
        }
        DecodeSevenZipFolder(
            fd, located.PackOffsets[first], streams.PackStreams[first].Size, folder,
            [&plain](const std::uint8_t* data, std::size_t size) {
                plain.insert(plain.end(), data, data + size);
            },
            archivePath, "the header");
    }
    return plain;
}

} // namespace

SevenZipHeaderModel ParseSevenZipHeader(const Bytes& header, const std::string& archivePath) {
    HeaderParser in(header.data(), header.size(), archivePath);
    in.Expect(Id::Header, "header");
    return ParseHeaderBody(in);
}

SevenZipArchive ReadSevenZipArchive(int fd, const std::string& archivePath) {
    const std::uint64_t fileSize = FileSizeOf(fd, archivePath);
    if (fileSize < SevenZipSignatureHeaderSize) {
        if (fileSize >= sizeof SevenZipSignature || fileSize == 0) {
            Fail(archivePath, "truncated archive");
        }
    }
    std::uint8_t start[SevenZipSignatureHeaderSize] = {};
    const std::size_t have =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, sizeof start));
    ReadExactlyAt(fd, 0, start, have, archivePath);
    if (have < sizeof SevenZipSignature ||
        std::memcmp(start, SevenZipSignature, sizeof SevenZipSignature) != 0) {
        Fail(archivePath, "exists and is not a 7z archive");
    }
    if (have < sizeof start) {
        Fail(archivePath, "truncated archive");
    }
    if (start[6] != 0) {
        Fail(archivePath, "a 7z archive of version " + std::to_string(start[6]) +
                              ", which this archiver does not read");
    }
    if (UpdateCrc32(0, start + 12, 20) != Uint32At(start + 8)) {
        Fail(archivePath, "damaged archive: bad start header CRC");
    }
    const std::uint64_t nextOffset = Uint64At(start + 12);
    const std::uint64_t nextSize = Uint64At(start + 20);
    const std::uint32_t nextCrc = Uint32At(start + 28);

    SevenZipArchive archive;
    if (nextSize == 0) {
        return archive; // an archive of nothing
    }
    archive.HeaderOffset = SevenZipSignatureHeaderSize + nextOffset;
    if (nextOffset > fileSize || archive.HeaderOffset > fileSize ||
        nextSize > fileSize - archive.HeaderOffset) {
        Fail(archivePath, "truncated archive");
    }
    if (nextSize > LargestHeader) {
        Fail(archivePath, "damaged header: larger than any archive's");
    }
    Bytes header(static_cast<std::size_t>(nextSize));
    ReadExactlyAt(fd, archive.HeaderOffset, header.data(), header.size(), archivePath);
    if (Crc32Of(header) != nextCrc) {
        Fail(archivePath, "damaged archive: bad header CRC");
    }
    // An encoded header may, in principle, unpack to another encoded header.
    for (int depth = 0; !header.empty() && header[0] == Id::EncodedHeader; ++depth) {
        if (depth == 4) {
            Fail(archivePath, "damaged header: encoded too many times");
        }
        header = UnpackHeader(fd, header, fileSize, archivePath);
        archive.HeaderWasEncoded = true;
    }
    archive.Model = ParseSevenZipHeader(header, archivePath);
    archive.PlainHeader = std::move(header);
    Locate(archive, archive.Model, fileSize, archivePath);
    return archive;
}
