#include "ZipDirectory.h"

#include "Failure.h"
#include "FileIo.h"
#include "ZipRecords.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::size_t LargestComment = 0xFFFF;

struct EndRecord {
    std::uint64_t At = 0; // where the end record (or the zip64 one before it) begins
    std::uint32_t Disk = 0;
    std::uint32_t CentralDisk = 0;
    std::uint64_t EntriesOnDisk = 0;
    std::uint64_t Entries = 0;
    std::uint64_t CentralSize = 0;
    std::uint64_t CentralOffset = 0;
    bool Zip64 = false;
    Bytes Comment;
};

[[noreturn]] void FailDamaged(const std::string& archivePath, const std::string& what) {
    Fail(archivePath, "damaged zip archive: " + what);
}

[[noreturn]] void FailDamagedEntry(const std::string& archivePath, const std::string& name,
                                   const std::string& what) {
    FailDamaged(archivePath, "entry " + name + " " + what);
}

bool StartsLikeZip(int fd, std::uint64_t fileSize, const std::string& archivePath) {
    if (fileSize < 4) {
        return false;
    }
    std::uint8_t start[4];
    ReadExactlyAt(fd, 0, start, sizeof start, archivePath);
    return Le32(start) == ZipLocalHeaderSignature;
}

// The end record is the last thing in the file, followed only by its
// comment; a signature whose comment would run past the end is no end
// record (or one whose archive was cut short).
EndRecord FindEndRecord(int fd, std::uint64_t fileSize, const std::string& archivePath) {
    const std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, ZipEndSize + LargestComment));
    const std::uint64_t tailAt = fileSize - tailSize;
    const Bytes tail = ReadBytesAt(fd, tailAt, tailSize, archivePath);
    bool cutShort = false;
    bool followed = false;
    for (std::size_t at = tailSize >= ZipEndSize ? tailSize - ZipEndSize + 1 : 0; at-- > 0;) {
        if (Le32(tail.data() + at) != ZipEndSignature) {
            continue;
        }
        const std::uint8_t* end = tail.data() + at;
        const std::size_t commentLength = Le16(end + 20);
        if (at + ZipEndSize + commentLength != tailSize) {
            (at + ZipEndSize + commentLength > tailSize ? cutShort : followed) = true;
            continue;
        }
        EndRecord record;
        record.At = tailAt + at;
        record.Disk = Le16(end + 4);
        record.CentralDisk = Le16(end + 6);
        record.EntriesOnDisk = Le16(end + 8);
        record.Entries = Le16(end + 10);
        record.CentralSize = Le32(end + 12);
        record.CentralOffset = Le32(end + 16);
        record.Comment.assign(end + ZipEndSize, end + ZipEndSize + commentLength);
        return record;
    }
    if (cutShort || (!followed && StartsLikeZip(fd, fileSize, archivePath))) {
        Fail(archivePath, "truncated archive: the end of its central directory is missing");
    }
    if (followed) {
        FailDamaged(archivePath, "bytes that belong to no record follow its end");
    }
    Fail(archivePath, "not a zip archive");
}

// A zip64 end record and its locator stand right before the end record
// when the counts, sizes or offsets outgrow the end record's fields.
void ReadZip64End(int fd, EndRecord& end, const std::string& archivePath) {
    if (end.At < Zip64LocatorSize) {
        return;
    }
    const Bytes locator = ReadBytesAt(fd, end.At - Zip64LocatorSize, Zip64LocatorSize, archivePath);
    if (Le32(locator.data()) != Zip64LocatorSignature) {
        return;
    }
    if (Le32(locator.data() + 4) != 0 || Le32(locator.data() + 16) > 1) {
        Fail(archivePath, "archives split over several disks are not supported");
    }
    const std::uint64_t locatorAt = end.At - Zip64LocatorSize;
    // Where the locator says, or right before it when bytes in front of the
    // archive moved everything.
    std::optional<std::uint64_t> recordAt;
    for (const std::uint64_t candidate :
         {Le64(locator.data() + 8), locatorAt >= Zip64EndSize ? locatorAt - Zip64EndSize : 0}) {
        if (candidate + Zip64EndSize <= locatorAt) {
            std::uint8_t signature[4];
            ReadExactlyAt(fd, candidate, signature, sizeof signature, archivePath);
            if (Le32(signature) == Zip64EndSignature) {
                recordAt = candidate;
                break;
            }
        }
    }
    if (!recordAt) {
        FailDamaged(archivePath, "its zip64 end record is missing");
    }
    const Bytes record = ReadBytesAt(fd, *recordAt, Zip64EndSize, archivePath);
    const std::uint8_t* at = record.data();
    end.At = *recordAt;
    end.Disk = Le32(at + 16);
    end.CentralDisk = Le32(at + 20);
    end.EntriesOnDisk = Le64(at + 24);
    end.Entries = Le64(at + 32);
    end.CentralSize = Le64(at + 40);
    end.CentralOffset = Le64(at + 48);
    end.Zip64 = true;
}

// Takes the values that a record keeps in its zip64 extra field.
void ReadZip64Values(ZipCentralRecord& record, const std::string& archivePath) {
    const bool bigUnpack = record.UnpackSize == ZipLimit32;
    const bool bigPack = record.PackSize == ZipLimit32;
    const bool bigOffset = record.LocalHeaderOffset == ZipLimit32;
    if (!bigUnpack && !bigPack && !bigOffset) {
        return;
    }
    const std::optional<ZipExtraField> field =
        FindZipExtraField(record.Extra.data(), record.Extra.size(), Zip64ExtraId);
    const std::size_t needed = (bigUnpack ? 8 : 0) + (bigPack ? 8 : 0) + (bigOffset ? 8 : 0);
    if (!field || field->Size < needed) {
        FailDamagedEntry(archivePath, record.Name, "lacks the zip64 sizes its record points to");
    }
    const std::uint8_t* at = record.Extra.data() + field->DataAt;
    if (bigUnpack) {
        record.UnpackSize = Le64(at);
        at += 8;
    }
    if (bigPack) {
        record.PackSize = Le64(at);
        at += 8;
    }
    if (bigOffset) {
        record.LocalHeaderOffset = Le64(at);
    }
}

std::vector<ZipCentralRecord> ParseCentralDirectory(const Bytes& central, std::uint64_t shift,
                                                    const std::string& archivePath) {
    std::vector<ZipCentralRecord> records;
    std::size_t at = 0;
    while (at < central.size()) {
        const std::uint8_t* fixed = central.data() + at;
        if (central.size() - at < ZipCentralHeaderSize ||
            Le32(fixed) != ZipCentralHeaderSignature) {
            FailDamaged(archivePath, "its central directory is broken at record " +
                                         std::to_string(records.size() + 1));
        }
        const std::size_t nameLength = Le16(fixed + ZipCentralNameLength);
        const std::size_t extraLength = Le16(fixed + ZipCentralExtraLength);
        const std::size_t commentLength = Le16(fixed + ZipCentralCommentLength);
        const std::size_t size = ZipCentralHeaderSize + nameLength + extraLength + commentLength;
        if (central.size() - at < size) {
            FailDamaged(archivePath, "its central directory is broken at record " +
                                         std::to_string(records.size() + 1));
        }
        ZipCentralRecord record;
        record.Raw.assign(fixed, fixed + size);
        record.MadeBy = Le16(fixed + 4);
        record.VersionNeeded = Le16(fixed + ZipCentralVersionNeeded);
        record.Flags = Le16(fixed + 8);
        record.Method = Le16(fixed + 10);
        record.DosTime = Le16(fixed + 12);
        record.DosDate = Le16(fixed + 14);
        record.Crc = Le32(fixed + 16);
        record.PackSize = Le32(fixed + ZipCentralPackSize);
        record.UnpackSize = Le32(fixed + ZipCentralUnpackSize);
        record.InternalAttributes = Le16(fixed + 36);
        record.ExternalAttributes = Le32(fixed + 38);
        record.LocalHeaderOffset = Le32(fixed + ZipCentralLocalOffset);
        const std::uint8_t* name = fixed + ZipCentralHeaderSize;
        record.Name.assign(name, name + nameLength);
        record.Extra.assign(name + nameLength, name + nameLength + extraLength);
        record.Comment.assign(name + nameLength + extraLength,
                              name + nameLength + extraLength + commentLength);
        if (Le16(fixed + ZipCentralDiskStart) != 0 &&
            Le16(fixed + ZipCentralDiskStart) != ZipLimit16) {
            Fail(archivePath, "archives split over several disks are not supported");
        }
        ReadZip64Values(record, archivePath);
        record.LocalHeaderOffset += shift;
        records.push_back(std::move(record));
        at += size;
    }
    return records;
}

bool HasZip64Field(const Bytes& localHeader) {
    const std::size_t nameLength = Le16(localHeader.data() + 26);
    const std::size_t extraLength = Le16(localHeader.data() + 28);
    return FindZipExtraField(localHeader.data() + ZipLocalHeaderSize + nameLength, extraLength,
                             Zip64ExtraId)
        .has_value();
}

// The size of the data descriptor after an entry's data: with or without
// its optional signature, with 32- or 64-bit sizes (64 when the entry is a
// zip64 one). The form whose CRC and sizes are the record's is the one.
std::size_t DescriptorSize(int fd, const ZipCentralRecord& record, std::uint64_t at,
                           std::uint64_t limit, bool zip64, const std::string& archivePath) {
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(24, limit - at));
    const Bytes bytes = ReadBytesAt(fd, at, available, archivePath);
    struct Form {
        bool Signed;
        bool Wide;
    };
    const Form wideFirst[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    const Form narrowFirst[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const Form& form : zip64 ? wideFirst : narrowFirst) {
        const std::size_t size = (form.Signed ? 4 : 0) + 4 + (form.Wide ? 16 : 8);
        if (size > available) {
            continue;
        }
        const std::uint8_t* field = bytes.data();
        if (form.Signed) {
            if (Le32(field) != ZipDescriptorSignature) {
                continue;
            }
            field += 4;
        }
        const std::uint64_t pack = form.Wide ? Le64(field + 4) : Le32(field + 4);
        const std::uint64_t unpack = form.Wide ? Le64(field + 12) : Le32(field + 8);
        if (Le32(field) == record.Crc && pack == record.PackSize && unpack == record.UnpackSize) {
            return size;
        }
    }
    FailDamagedEntry(archivePath, record.Name,
                     "has a data descriptor that does not match the central directory");
}

} // namespace

ZipDirectory ReadZipDirectory(int fd, const std::string& archivePath) {
    const std::uint64_t fileSize = FileSizeOf(fd, archivePath);
    EndRecord end = FindEndRecord(fd, fileSize, archivePath);
    ReadZip64End(fd, end, archivePath);
    if (end.Disk != 0 || end.CentralDisk != 0 || end.EntriesOnDisk != end.Entries) {
        Fail(archivePath, "archives split over several disks are not supported");
    }
    if (end.CentralOffset > end.At || end.CentralSize > end.At - end.CentralOffset) {
        Fail(archivePath, "truncated archive: its central directory is not all there");
    }
    // Bytes in front of the archive move everything by the same amount.
    const std::uint64_t shift = end.At - end.CentralSize - end.CentralOffset;

    ZipDirectory directory;
    directory.CentralStart = end.CentralOffset + shift;
    directory.Comment = std::move(end.Comment);
    const Bytes central = ReadBytesAt(fd, directory.CentralStart,
                                      static_cast<std::size_t>(end.CentralSize), archivePath);
    directory.Records = ParseCentralDirectory(central, shift, archivePath);
    // Without zip64 the 16-bit count wraps in some writers' archives.
    const std::uint64_t counted = directory.Records.size();
    if (end.Zip64 ? counted != end.Entries : counted % 0x10000 != end.Entries) {
        FailDamaged(archivePath, "its central directory holds " + std::to_string(counted) +
                                     " entries, its end record says " +
                                     std::to_string(end.Entries));
    }
    for (const ZipCentralRecord& record : directory.Records) {
        if (record.LocalHeaderOffset > directory.CentralStart ||
            directory.CentralStart - record.LocalHeaderOffset < ZipLocalHeaderSize) {
            FailDamagedEntry(archivePath, record.Name, "starts past the entries' data");
        }
    }
    return directory;
}

ZipEntryExtent ReadZipEntryExtent(int fd, const ZipCentralRecord& record, std::uint64_t limit,
                                  const std::string& archivePath) {
    ZipEntryExtent extent;
    extent.Start = record.LocalHeaderOffset;
    if (extent.Start > limit || limit - extent.Start < ZipLocalHeaderSize) {
        FailDamagedEntry(archivePath, record.Name, "starts past the entries' data");
    }
    extent.LocalHeader = ReadBytesAt(fd, extent.Start, ZipLocalHeaderSize, archivePath);
    const std::uint8_t* fixed = extent.LocalHeader.data();
    if (Le32(fixed) != ZipLocalHeaderSignature) {
        FailDamagedEntry(archivePath, record.Name, "has no local header where the directory says");
    }
    const std::uint16_t flags = Le16(fixed + 6);
    const std::size_t nameLength = Le16(fixed + 26);
    const std::size_t extraLength = Le16(fixed + 28);
    if (limit - extent.Start - ZipLocalHeaderSize < nameLength + extraLength) {
        FailDamagedEntry(archivePath, record.Name, "runs into the central directory");
    }
    const Bytes rest =
        ReadBytesAt(fd, extent.Start + ZipLocalHeaderSize, nameLength + extraLength, archivePath);
    extent.LocalHeader.insert(extent.LocalHeader.end(), rest.begin(), rest.end());
    if (std::string(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(nameLength)) !=
        record.Name) {
        FailDamagedEntry(archivePath, record.Name,
                         "has a local header under another name than the directory's");
    }
    extent.DataStart = extent.Start + ZipLocalHeaderSize + nameLength + extraLength;
    if (limit - extent.DataStart < record.PackSize) {
        FailDamagedEntry(archivePath, record.Name, "runs into the central directory");
    }
    extent.End = extent.DataStart + record.PackSize;
    if (flags & ZipDescriptorFlag) {
        extent.End += DescriptorSize(fd, record, extent.End, limit,
                                     HasZip64Field(extent.LocalHeader), archivePath);
    }
    return extent;
}
