// The zip writer. Old entries are copied as they are stored: local header,
// data and data descriptor byte for byte, and the central record with only
// its local header offset changed, so that entries nothing here can decode
// (encrypted, Deflate64, other methods) and every field we do not know
// survive. New entries follow them. Before the new archive replaces
// anything, CheckWritten reads it back from the file and decodes every new
// entry.

#include "ArchiveWriter.h"
#include "Bytes.h"
#include "Crc32.h"
#include "DeflateEncoder.h"
#include "Failure.h"
#include "FileDescriptor.h"
#include "FileIo.h"
#include "StreamDecoders.h"
#include "StreamEncoders.h"
#include "ZipDirectory.h"
#include "ZipRecords.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>

namespace {

constexpr std::uint16_t MadeOnUnix = 0x031E;
// Entries this large get zip64 sizes from the start: compressed data may
// outgrow the input a little, and the local header cannot grow afterwards.
constexpr std::uint64_t Zip64Threshold = 0xFF000000;
constexpr std::size_t CopyBlockSize = 1 << 20;

struct DosTime {
    std::uint16_t Time = 0;
    std::uint16_t Date = (1 << 5) | 1; // 1980-01-01
};

// Local time in DOS's fields, which count two seconds and hold 1980 to
// 2107, as 7zz writes them: rounded up to the next even second, earlier
// times made the first moment and later ones the last.
DosTime ToDosTime(const timespec& modified) {
    std::time_t seconds = modified.tv_sec + (modified.tv_nsec > 0 ? 1 : 0);
    seconds += seconds & 1;
    std::tm local{};
    DosTime dos;
    if (localtime_r(&seconds, &local) == nullptr || local.tm_year < 80) {
        return dos;
    }
    if (local.tm_year > 207) {
        local = std::tm{};
        local.tm_year = 207;
        local.tm_mon = 11;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 58;
    }
    dos.Time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                          (local.tm_sec / 2));
    dos.Date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                          local.tm_mday);
    return dos;
}

// The modification time beside the DOS one. The extended timestamp holds
// 32 bits that readers differ on: 7zz and bsdtar read them unsigned, others
// signed, so it is written only where both readings agree (1970 to 2038).
// Other times go into an NTFS field, 100 ns from 1601, which 7zz reads.
Bytes TimeExtra(const timespec& modified) {
    ByteWriter extra;
    if (modified.tv_sec >= 0 && modified.tv_sec <= INT32_MAX) {
        extra.U16(ZipTimestampExtraId);
        extra.U16(5);
        extra.Out.push_back(1); // the modification time follows
        extra.U32(static_cast<std::uint64_t>(modified.tv_sec));
        return extra.Out;
    }
    constexpr std::int64_t SecondsFrom1601To1970 = 11644473600;
    const std::int64_t ticks = std::max<std::int64_t>(
        0, (static_cast<std::int64_t>(modified.tv_sec) + SecondsFrom1601To1970) * 10000000 +
               modified.tv_nsec / 100);
    extra.U16(ZipNtfsExtraId);
    extra.U16(32);
    extra.U32(0);  // reserved
    extra.U16(1);  // the times' attribute
    extra.U16(24); // modification, access and creation time; only the first is known
    extra.U64(static_cast<std::uint64_t>(ticks));
    extra.U64(0);
    extra.U64(0);
    return extra.Out;
}

bool IsAscii(const std::string& text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Names that are UTF-8 say so; any other bytes are stored as they are,
// unmarked, as 7zz stores them, since a reader told "UTF-8" refuses them.
std::uint16_t NameFlags(const std::string& name) {
    return !IsAscii(name) && IsValidUtf8(name) ? ZipUtf8NameFlag : 0;
}

struct NewEntry {
    std::string Name;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    DosTime Modified;
    Bytes TimeField;
    std::uint32_t Crc = 0; // of the bytes read from the input
    std::uint64_t PackSize = 0;
    std::uint64_t UnpackSize = 0;
    std::uint64_t Offset = 0;
    std::uint32_t Mode = 0;
    bool Zip64 = false;
    std::uint64_t Length = 0; // local header and data
};

// What CheckWritten expects to find, in the order of the directory.
struct WrittenEntry {
    Bytes CentralRecord;
    std::uint64_t Length = 0; // local header, data and descriptor
    bool New = false;
    std::uint32_t Crc = 0;
    std::uint64_t Size = 0;
};

Bytes CentralHeader(const NewEntry& entry) {
    ByteWriter zip64;
    const bool bigUnpack = entry.Zip64 || entry.UnpackSize >= ZipLimit32;
    const bool bigPack = entry.Zip64 || entry.PackSize >= ZipLimit32;
    const bool bigOffset = entry.Offset >= ZipLimit32;
    if (bigUnpack || bigPack || bigOffset) {
        zip64.U16(Zip64ExtraId);
        zip64.U16((bigUnpack ? 8 : 0) + (bigPack ? 8 : 0) + (bigOffset ? 8 : 0));
        if (bigUnpack) {
            zip64.U64(entry.UnpackSize);
        }
        if (bigPack) {
            zip64.U64(entry.PackSize);
        }
        if (bigOffset) {
            zip64.U64(entry.Offset);
        }
    }
    ByteWriter header;
    header.U32(ZipCentralHeaderSignature);
    header.U16(MadeOnUnix);
    header.U16(zip64.Out.empty() ? 20 : 45);
    header.U16(entry.Flags);
    header.U16(entry.Method);
    header.U16(entry.Modified.Time);
    header.U16(entry.Modified.Date);
    header.U32(entry.Crc);
    header.U32(bigPack ? ZipLimit32 : entry.PackSize);
    header.U32(bigUnpack ? ZipLimit32 : entry.UnpackSize);
    header.U16(static_cast<std::uint32_t>(entry.Name.size()));
    header.U16(static_cast<std::uint32_t>(zip64.Out.size() + entry.TimeField.size()));
    header.U16(0); // no comment
    header.U16(0); // disk
    header.U16(0); // internal attributes
    header.U32(static_cast<std::uint64_t>(entry.Mode) << 16);
    header.U32(bigOffset ? ZipLimit32 : entry.Offset);
    header.Text(entry.Name);
    header.Append(zip64.Out);
    header.Append(entry.TimeField);
    return header.Out;
}

// The CRC-32 and sizes a local header holds: in its fixed fields, or in its
// zip64 field when those are all ones.
struct LocalSums {
    std::uint32_t Crc = 0;
    std::uint64_t PackSize = 0;
    std::uint64_t UnpackSize = 0;
};

LocalSums LocalSumsOf(const Bytes& header) {
    LocalSums sums;
    sums.Crc = Le32(header.data() + 14);
    sums.PackSize = Le32(header.data() + 18);
    sums.UnpackSize = Le32(header.data() + 22);
    const std::size_t nameLength = Le16(header.data() + 26);
    const std::uint8_t* extra = header.data() + ZipLocalHeaderSize + nameLength;
    const std::optional<ZipExtraField> zip64 =
        FindZipExtraField(extra, Le16(header.data() + 28), Zip64ExtraId);
    if (zip64 && zip64->Size >= 16 && sums.PackSize == ZipLimit32 &&
        sums.UnpackSize == ZipLimit32) {
        sums.UnpackSize = Le64(extra + zip64->DataAt);
        sums.PackSize = Le64(extra + zip64->DataAt + 8);
    }
    return sums;
}

class ZipWriter final : public ArchiveWriter {
public:
    ZipWriter(const ArchiverOptions& options, OutputFile& out) : Options(options), Out(out) {}

    void KeepOldEntries(const OldArchive& old,
                        const std::vector<std::string>& replacedNames) override {
        const int fd = old.Fd;
        const ZipDirectory directory = ReadZipDirectory(fd, old.Path);
        // A self-extractor's program stays in front; every offset written
        // from here on counts it, as readers expect of such an archive.
        CopyFrom(fd, 0, directory.PrefixSize, old.Path);
        for (std::size_t i = 0; i < directory.Records.size(); ++i) {
            const ZipCentralRecord& record = directory.Records[i];
            // New files are stored under their own names, byte for byte, so
            // the same bytes are the same entry whatever their encoding.
            if (std::find(replacedNames.begin(), replacedNames.end(), record.Name) !=
                replacedNames.end()) {
                continue;
            }
            const ZipEntryExtent& extent = directory.Extents[i];
            const std::uint64_t offset = Out.Position();
            CopyFrom(fd, extent.Start, extent.End - extent.Start, old.Path);
            std::optional<Bytes> central = WithLocalHeaderOffset(record.Raw, offset);
            if (!central) {
                Fail(Out.ArchivePath(),
                     record.Name + " cannot move: its extra fields have no room for its offset");
            }
            Kept.push_back({std::move(*central), extent.End - extent.Start});
        }
        ArchiveComment = directory.Comment;
    }

    void Add(const EntryInfo& info, ByteSource& content) override {
        NewEntry entry;
        entry.Name = info.IsDirectory() && info.Name.back() != '/' ? info.Name + "/" : info.Name;
        entry.Flags = NameFlags(entry.Name);
        const bool store = info.IsDirectory() || Options.Compression == Method::Copy;
        entry.Method = store ? ZipStored : ZipDeflated;
        entry.Modified = ToDosTime(info.Modified);
        entry.TimeField = TimeExtra(info.Modified);
        entry.Mode = static_cast<std::uint32_t>(info.Mode);
        entry.Offset = Out.Position();
        entry.Zip64 = !info.SizeKnown || info.Size >= Zip64Threshold;

        ByteWriter local;
        local.U32(ZipLocalHeaderSignature);
        local.U16(entry.Zip64 ? 45 : 20);
        local.U16(entry.Flags);
        local.U16(entry.Method);
        local.U16(entry.Modified.Time);
        local.U16(entry.Modified.Date);
        local.U32(0); // CRC and sizes are patched in once the data is written
        local.U32(entry.Zip64 ? ZipLimit32 : 0);
        local.U32(entry.Zip64 ? ZipLimit32 : 0);
        local.U16(static_cast<std::uint32_t>(entry.Name.size()));
        local.U16(static_cast<std::uint32_t>(entry.TimeField.size() + (entry.Zip64 ? 20 : 0)));
        local.Text(entry.Name);
        const std::uint64_t zip64ExtraAt = entry.Offset + local.Out.size();
        if (entry.Zip64) {
            local.U16(Zip64ExtraId);
            local.U16(16);
            local.U64(0);
            local.U64(0);
        }
        local.Append(entry.TimeField);
        Out.Write(local.Out);

        const PackedStream packed =
            store ? WriteStored(content, Out)
                  : WriteDeflate(content, Out, Options.Level, info.SizeKnown ? info.Size : 0,
                                 Options.Budget);
        entry.Crc = packed.Crc;
        entry.PackSize = packed.PackSize;
        entry.UnpackSize = packed.UnpackSize;
        if (!entry.Zip64 && (entry.PackSize >= ZipLimit32 || entry.UnpackSize >= ZipLimit32)) {
            Fail(Out.ArchivePath(), info.Name + " grew past what its header can hold");
        }

        ByteWriter patch;
        patch.U32(entry.Crc);
        patch.U32(entry.Zip64 ? ZipLimit32 : entry.PackSize);
        patch.U32(entry.Zip64 ? ZipLimit32 : entry.UnpackSize);
        Out.WriteAt(entry.Offset + 14, patch.Out.data(), patch.Out.size());
        if (entry.Zip64) {
            ByteWriter sizes;
            sizes.U64(entry.UnpackSize);
            sizes.U64(entry.PackSize);
            Out.WriteAt(zip64ExtraAt + 4, sizes.Out.data(), sizes.Out.size());
        }
        entry.Length = local.Out.size() + entry.PackSize;
        Added.push_back(entry);
    }

    void Finish() override {
        Written.clear();
        for (auto& kept : Kept) {
            Written.push_back({kept.CentralRecord, kept.Length, false, 0, 0});
        }
        for (const auto& entry : Added) {
            Written.push_back(
                {CentralHeader(entry), entry.Length, true, entry.Crc, entry.UnpackSize});
        }
        CentralStart = Out.Position();
        for (const auto& entry : Written) {
            Out.Write(entry.CentralRecord);
        }
        const std::uint64_t centralSize = Out.Position() - CentralStart;
        const std::uint64_t count = Written.size();
        const bool zip64 =
            count >= ZipLimit16 || CentralStart >= ZipLimit32 || centralSize >= ZipLimit32;
        ByteWriter end;
        if (zip64) {
            const std::uint64_t zip64EndAt = Out.Position();
            end.U32(Zip64EndSignature);
            end.U64(Zip64EndSize - 12);
            end.U16(MadeOnUnix);
            end.U16(45);
            end.U32(0);
            end.U32(0);
            end.U64(count);
            end.U64(count);
            end.U64(centralSize);
            end.U64(CentralStart);
            end.U32(Zip64LocatorSignature);
            end.U32(0);
            end.U64(zip64EndAt);
            end.U32(1);
        }
        end.U32(ZipEndSignature);
        end.U16(0);
        end.U16(0);
        end.U16(zip64 ? ZipLimit16 : count);
        end.U16(zip64 ? ZipLimit16 : count);
        end.U32(zip64 ? ZipLimit32 : centralSize);
        end.U32(zip64 ? ZipLimit32 : CentralStart);
        end.U16(static_cast<std::uint32_t>(ArchiveComment.size()));
        end.Append(ArchiveComment);
        Out.Write(end.Out);
        Out.Flush();
    }

    void CheckWritten(int fd) override {
        // Every failure here names the archive and says that it failed.
        const std::string failed = Out.ArchivePath() + ": the new archive failed its check";
        const ZipDirectory directory = ReadZipDirectory(fd, failed, ZipFaultWording::Plain);
        if (directory.Records.size() != Written.size() || directory.CentralStart != CentralStart) {
            Fail(failed, "its directory is not the one written");
        }
        if (directory.Comment != ArchiveComment) {
            Fail(failed, "its comment is not the one written");
        }
        for (std::size_t i = 0; i < Written.size(); ++i) {
            const ZipCentralRecord& record = directory.Records[i];
            const WrittenEntry& written = Written[i];
            if (record.Raw != written.CentralRecord) {
                Fail(failed, "the directory record of " + record.Name + " is not the one written");
            }
            const ZipEntryExtent& extent = directory.Extents[i];
            if (extent.End - extent.Start != written.Length) {
                Fail(failed, record.Name + " does not end where it was written to end");
            }
            if (written.New) {
                CheckDecodes(fd, record, extent, written, failed);
            }
        }
    }

private:
    struct KeptEntry {
        Bytes CentralRecord;
        std::uint64_t Length = 0;
    };

    void CopyFrom(int fd, std::uint64_t offset, std::uint64_t size, const std::string& oldPath) {
        Bytes block(static_cast<std::size_t>(std::min<std::uint64_t>(size, CopyBlockSize)));
        while (size > 0) {
            const std::size_t step =
                static_cast<std::size_t>(std::min<std::uint64_t>(size, block.size()));
            ReadExactlyAt(fd, offset, block.data(), step, oldPath);
            Out.Write(block.data(), step);
            offset += step;
            size -= step;
        }
    }

    void CheckDecodes(int fd, const ZipCentralRecord& record, const ZipEntryExtent& extent,
                      const WrittenEntry& written, const std::string& failed) {
        const LocalSums local = LocalSumsOf(extent.LocalHeader);
        if (local.Crc != written.Crc || record.Crc != written.Crc ||
            local.UnpackSize != written.Size || local.PackSize != record.PackSize ||
            record.UnpackSize != written.Size) {
            Fail(failed, record.Name + " has sizes or a CRC that are not the input's");
        }
        std::uint32_t crc = 0;
        if (record.Method == ZipDeflated) {
            const PackedReader read = [&](std::uint64_t offset, std::uint8_t* buffer,
                                          std::size_t size) {
                ReadExactlyAt(fd, extent.DataStart + offset, buffer, size, failed);
            };
            crc =
                SumDeflateInPieces(read, record.PackSize, record.UnpackSize, Options.Budget, failed)
                    .Crc;
        } else {
            FileRange packed(fd, extent.DataStart, record.PackSize, failed);
            DecodeStream(
                DecoderKind::Copy, {}, record.UnpackSize, packed,
                [&crc](const std::uint8_t* data, std::size_t size) {
                    crc = UpdateCrc32(crc, data, size);
                },
                failed);
        }
        if (crc != written.Crc) {
            Fail(failed, record.Name + " does not decode to the bytes that were read");
        }
    }

    const ArchiverOptions& Options;
    OutputFile& Out;
    std::vector<KeptEntry> Kept;
    Bytes ArchiveComment;
    std::vector<NewEntry> Added;
    std::vector<WrittenEntry> Written;
    std::uint64_t CentralStart = 0;
};

} // namespace

std::unique_ptr<ArchiveWriter> MakeZipWriter(const ArchiverOptions& options, OutputFile& out) {
    return std::make_unique<ZipWriter>(options, out);
}
