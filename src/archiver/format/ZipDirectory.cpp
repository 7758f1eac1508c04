#include "ZipDirectory.h"

#include "Failure.h"
#include "FileIo.h"
#include "ZipRecords.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::size_t LargestComment = 0xFFFF;
constexpr std::size_t ScanBlockSize = 1 << 16;

// Says what is wrong with the archive, worded for whoever reads it.
class ZipFaults {
public:
    ZipFaults(const std::string& archivePath, ZipFaultWording wording)
        : Path(archivePath), Wording(wording) {}

    [[noreturn]] void Damaged(const std::string& what) const {
        if (Wording == ZipFaultWording::Plain) {
            Fail(Path, what);
        }
        FailDamaged(Path, what);
    }
    [[noreturn]] void Other(const std::string& what) const { Fail(Path, what); }

    const std::string& Path;

private:
    ZipFaultWording Wording;
};

std::string Number(std::uint64_t value) {
    return std::to_string(value);
}

std::string Hex32(std::uint32_t value) {
    static const char* digits = "0123456789abcdef";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4) {
        text[static_cast<std::size_t>(i)] = digits[value & 15];
    }
    return text;
}

struct EndRecord {
    std::uint64_t At = 0; // where the end record (or the zip64 one before it) begins
    std::uint32_t Disk = 0;
    std::uint32_t CentralDisk = 0;
    std::uint64_t EntriesOnDisk = 0;
    std::uint64_t Entries = 0;
    std::uint64_t CentralSize = 0;
    std::uint64_t CentralOffset = 0;
    bool Zip64 = false;
    std::uint64_t LocatorOffset = 0; // where the locator says the zip64 end record is
    Bytes Comment;
};

// Whether a signature stands at `at`; the caller knows four bytes are there.
bool StartsWith(int fd, std::uint64_t at, std::uint32_t signature, const std::string& archivePath) {
    std::uint8_t bytes[4];
    ReadExactlyAt(fd, at, bytes, sizeof bytes, archivePath);
    return Le32(bytes) == signature;
}

bool StartsLikeZip(int fd, std::uint64_t fileSize, const std::string& archivePath) {
    return fileSize >= 4 && StartsWith(fd, 0, ZipLocalHeaderSignature, archivePath);
}

// The end record is the last thing in the file, followed only by its
// comment; a signature whose comment would run past the end is no end
// record (or one whose archive was cut short).
EndRecord FindEndRecord(int fd, std::uint64_t fileSize, const ZipFaults& faults) {
    const std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, ZipEndSize + LargestComment));
    const std::uint64_t tailAt = fileSize - tailSize;
    const Bytes tail = ReadBytesAt(fd, tailAt, tailSize, faults.Path);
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
    if (cutShort || (!followed && StartsLikeZip(fd, fileSize, faults.Path))) {
        faults.Other("truncated archive: the end of its central directory is missing");
    }
    if (followed) {
        faults.Damaged("bytes that belong to no record follow its end record");
    }
    faults.Other("not a zip archive");
}

// A field of the end record that a zip64 end record overrides: all ones,
// or the zip64 value cut to the field's width.
bool AgreesWithZip64(std::uint64_t narrow, std::uint64_t wide, std::uint64_t allOnes) {
    return narrow == allOnes || narrow == (wide & allOnes);
}

// A zip64 end record and its locator stand right before the end record
// when the counts, sizes or offsets outgrow the end record's fields.
void ReadZip64End(int fd, EndRecord& end, const ZipFaults& faults) {
    if (end.At < Zip64LocatorSize) {
        return;
    }
    const std::uint64_t locatorAt = end.At - Zip64LocatorSize;
    const Bytes locator = ReadBytesAt(fd, locatorAt, Zip64LocatorSize, faults.Path);
    if (Le32(locator.data()) != Zip64LocatorSignature) {
        return;
    }
    if (Le32(locator.data() + 4) != 0 || Le32(locator.data() + 16) > 1) {
        faults.Other("its zip64 locator says it spans " + Number(Le32(locator.data() + 16)) +
                     " disks; archives split over several disks are not supported");
    }
    end.LocatorOffset = Le64(locator.data() + 8);
    // Where the locator says, or right before it when bytes in front of the
    // archive moved everything; which of the two is checked against the
    // directory once its offset is known.
    std::optional<std::uint64_t> recordAt;
    if (locatorAt >= Zip64EndSize) {
        for (const std::uint64_t candidate : {end.LocatorOffset, locatorAt - Zip64EndSize}) {
            if (candidate <= locatorAt - Zip64EndSize) {
                std::uint8_t signature[4];
                ReadExactlyAt(fd, candidate, signature, sizeof signature, faults.Path);
                if (Le32(signature) == Zip64EndSignature) {
                    recordAt = candidate;
                    break;
                }
            }
        }
    }
    if (!recordAt) {
        faults.Damaged("its zip64 locator points to byte " + Number(end.LocatorOffset) +
                       ", where no zip64 end record is");
    }
    const Bytes record = ReadBytesAt(fd, *recordAt, Zip64EndSize, faults.Path);
    const std::uint8_t* at = record.data();
    // The record's size counts what follows its first 12 bytes, up to the locator.
    if (Le64(at + 4) != locatorAt - *recordAt - 12) {
        faults.Damaged("its zip64 end record does not end at its locator");
    }
    const EndRecord narrow = end;
    end.At = *recordAt;
    end.Disk = Le32(at + 16);
    end.CentralDisk = Le32(at + 20);
    end.EntriesOnDisk = Le64(at + 24);
    end.Entries = Le64(at + 32);
    end.CentralSize = Le64(at + 40);
    end.CentralOffset = Le64(at + 48);
    end.Zip64 = true;
    if (!AgreesWithZip64(narrow.EntriesOnDisk, end.EntriesOnDisk, ZipLimit16) ||
        !AgreesWithZip64(narrow.Entries, end.Entries, ZipLimit16) ||
        !AgreesWithZip64(narrow.CentralSize, end.CentralSize, ZipLimit32) ||
        !AgreesWithZip64(narrow.CentralOffset, end.CentralOffset, ZipLimit32)) {
        faults.Damaged("its end record and its zip64 end record disagree on its directory");
    }
}

// Takes the values that a record keeps in its zip64 extra field.
void ReadZip64Values(ZipCentralRecord& record, const ZipFaults& faults) {
    const bool bigUnpack = record.UnpackSize == ZipLimit32;
    const bool bigPack = record.PackSize == ZipLimit32;
    const bool bigOffset = record.LocalHeaderOffset == ZipLimit32;
    const bool bigDisk = Le16(record.Raw.data() + ZipCentralDiskStart) == 0xFFFF;
    const std::optional<ZipExtraField> field =
        FindZipExtraField(record.Extra.data(), record.Extra.size(), Zip64ExtraId);
    const std::size_t needed = (bigUnpack ? 8 : 0) + (bigPack ? 8 : 0) + (bigOffset ? 8 : 0);
    // The field holds only the values whose fixed fields are all ones; any
    // more and which value is which can no longer be told.
    if (field && field->Size > needed + (bigDisk ? 4 : 0)) {
        faults.Damaged("the zip64 field of " + record.Name +
                       "'s directory record holds values its record does not call for");
    }
    if (!bigUnpack && !bigPack && !bigOffset) {
        return;
    }
    if (!field || field->Size < needed) {
        faults.Damaged("the directory record of " + record.Name +
                       " lacks the zip64 sizes it points to");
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

// `central` is the directory as stored, `end` the end records; offsets in
// the records count from where the end records say the archive starts, and
// `shift` bytes in front of it move them all.
std::vector<ZipCentralRecord> ParseCentralDirectory(const Bytes& central, const EndRecord& end,
                                                    std::uint64_t shift, const ZipFaults& faults) {
    std::vector<ZipCentralRecord> records;
    std::size_t at = 0;
    while (at < central.size()) {
        const std::uint8_t* fixed = central.data() + at;
        if (central.size() - at < ZipCentralHeaderSize ||
            Le32(fixed) != ZipCentralHeaderSignature) {
            faults.Damaged("its central directory is broken at record " +
                           Number(records.size() + 1));
        }
        const std::size_t nameLength = Le16(fixed + ZipCentralNameLength);
        const std::size_t extraLength = Le16(fixed + ZipCentralExtraLength);
        const std::size_t commentLength = Le16(fixed + ZipCentralCommentLength);
        const std::size_t size = ZipCentralHeaderSize + nameLength + extraLength + commentLength;
        if (central.size() - at < size) {
            faults.Damaged("its central directory is broken at record " +
                           Number(records.size() + 1));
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
        if (!ZipExtraFieldsFit(record.Extra.data(), record.Extra.size())) {
            faults.Damaged("an extra field in the directory's record of " + record.Name +
                           " runs past the record's end");
        }
        record.Comment.assign(name + nameLength + extraLength,
                              name + nameLength + extraLength + commentLength);
        if (Le16(fixed + ZipCentralDiskStart) != 0 &&
            Le16(fixed + ZipCentralDiskStart) != ZipLimit16) {
            faults.Other("the directory puts " + record.Name + " on disk " +
                         Number(Le16(fixed + ZipCentralDiskStart)) +
                         "; archives split over several disks are not supported");
        }
        ReadZip64Values(record, faults);
        if (record.LocalHeaderOffset > end.CentralOffset ||
            end.CentralOffset - record.LocalHeaderOffset < ZipLocalHeaderSize) {
            faults.Damaged("the directory puts the local header of " + record.Name + " at byte " +
                           Number(record.LocalHeaderOffset) + ", past its entries");
        }
        record.LocalHeaderOffset += shift;
        records.push_back(std::move(record));
        at += size;
    }
    return records;
}

// The CRC-32 and sizes a local header holds: in its fixed fields, or in its
// zip64 field for those that are all ones there.
struct LocalValues {
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint16_t DosTime = 0;
    std::uint16_t DosDate = 0;
    std::uint32_t Crc = 0;
    std::uint64_t PackSize = 0;
    std::uint64_t UnpackSize = 0;
    bool Zip64 = false;     // it has a zip64 field
    bool Deferred = false;  // its sizes follow the data, in a descriptor
    bool PackUnset = false; // all ones, with no zip64 value to take
    bool UnpackUnset = false;
};

LocalValues LocalValuesOf(const Bytes& header) {
    const std::uint8_t* fixed = header.data();
    LocalValues values;
    values.Flags = Le16(fixed + 6);
    values.Method = Le16(fixed + 8);
    values.DosTime = Le16(fixed + 10);
    values.DosDate = Le16(fixed + 12);
    values.Crc = Le32(fixed + 14);
    values.PackSize = Le32(fixed + 18);
    values.UnpackSize = Le32(fixed + 22);
    values.Deferred = (values.Flags & ZipDescriptorFlag) != 0;
    const std::size_t nameLength = Le16(fixed + 26);
    const std::uint8_t* extra = fixed + ZipLocalHeaderSize + nameLength;
    const std::optional<ZipExtraField> zip64 =
        FindZipExtraField(extra, Le16(fixed + 28), Zip64ExtraId);
    values.Zip64 = zip64.has_value();
    // A local zip64 field holds both sizes, though some writers put in only
    // the one whose fixed field is all ones.
    const bool both = zip64 && zip64->Size >= 16;
    std::size_t used = 0;
    for (std::uint64_t* value : {&values.UnpackSize, &values.PackSize}) {
        const std::size_t slot = both ? (value == &values.UnpackSize ? 0 : 8) : used;
        if (*value != ZipLimit32) {
            continue;
        }
        if (zip64 && zip64->Size >= slot + 8) {
            *value = Le64(extra + zip64->DataAt + slot);
            used += 8;
        } else {
            (value == &values.PackSize ? values.PackUnset : values.UnpackUnset) = true;
        }
    }
    return values;
}

// Where the sizes follow the data, the local header may hold zeros or all
// ones instead; otherwise it must give what the directory gives.
bool LocalAgrees(std::uint64_t local, bool unset, std::uint64_t directory, bool deferred) {
    if (!unset && local == directory) {
        return true;
    }
    return deferred && (unset || local == 0 || local == ZipLimit32);
}

void CheckLocalAgainstRecord(const Bytes& header, const ZipCentralRecord& record,
                             const ZipFaults& faults) {
    const LocalValues local = LocalValuesOf(header);
    const std::string gives = "the directory gives " + record.Name + " ";
    if (local.Method != record.Method) {
        faults.Damaged(gives + "method " + Number(record.Method) + ", its local header " +
                       Number(local.Method));
    }
    if ((local.Flags & ZipEncryptedFlag) != (record.Flags & ZipEncryptedFlag)) {
        faults.Damaged("its directory and the local header of " + record.Name +
                       " disagree on whether it is encrypted");
    }
    if (local.Flags != record.Flags) {
        faults.Damaged(gives + "flags " + Number(record.Flags) + ", its local header " +
                       Number(local.Flags));
    }
    if (local.DosTime != record.DosTime || local.DosDate != record.DosDate) {
        faults.Damaged("its directory and the local header of " + record.Name +
                       " give it different times");
    }
    if (!LocalAgrees(local.Crc, false, record.Crc, local.Deferred)) {
        faults.Damaged(gives + "CRC-32 " + Hex32(record.Crc) + ", its local header " +
                       Hex32(local.Crc));
    }
    if (!LocalAgrees(local.PackSize, local.PackUnset, record.PackSize, local.Deferred)) {
        faults.Damaged(gives + Number(record.PackSize) + " packed bytes, its local header " +
                       (local.PackUnset ? "none" : Number(local.PackSize)));
    }
    if (!LocalAgrees(local.UnpackSize, local.UnpackUnset, record.UnpackSize, local.Deferred)) {
        faults.Damaged(gives + Number(record.UnpackSize) + " unpacked bytes, its local header " +
                       (local.UnpackUnset ? "none" : Number(local.UnpackSize)));
    }
}

// The size of the data descriptor after an entry's data: with or without
// its optional signature, with 32- or 64-bit sizes (64 when the entry is a
// zip64 one). The form whose CRC and sizes are the record's is the one.
std::size_t DescriptorSize(int fd, const ZipCentralRecord& record, std::uint64_t at,
                           std::uint64_t limit, bool zip64, const ZipFaults& faults) {
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(24, limit - at));
    const Bytes bytes = ReadBytesAt(fd, at, available, faults.Path);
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
    faults.Damaged(record.Name + "'s data descriptor does not match its directory record");
}

ZipEntryExtent ReadExtent(int fd, const ZipCentralRecord& record, std::uint64_t limit,
                          const ZipFaults& faults) {
    ZipEntryExtent extent;
    extent.Start = record.LocalHeaderOffset;
    const std::string where = " at byte " + Number(extent.Start);
    if (extent.Start > limit || limit - extent.Start < ZipLocalHeaderSize) {
        faults.Damaged("the directory puts the local header of " + record.Name + where +
                       ", past its entries");
    }
    extent.LocalHeader = ReadBytesAt(fd, extent.Start, ZipLocalHeaderSize, faults.Path);
    const std::uint8_t* fixed = extent.LocalHeader.data();
    if (Le32(fixed) != ZipLocalHeaderSignature) {
        faults.Damaged("the directory puts the local header of " + record.Name + where +
                       ", where there is none");
    }
    const std::uint16_t flags = Le16(fixed + 6);
    const std::size_t nameLength = Le16(fixed + 26);
    const std::size_t extraLength = Le16(fixed + 28);
    if (limit - extent.Start - ZipLocalHeaderSize < nameLength + extraLength) {
        faults.Damaged("the local entry of " + record.Name + " runs into its directory");
    }
    const Bytes rest =
        ReadBytesAt(fd, extent.Start + ZipLocalHeaderSize, nameLength + extraLength, faults.Path);
    extent.LocalHeader.insert(extent.LocalHeader.end(), rest.begin(), rest.end());
    const std::string localName(rest.begin(),
                                rest.begin() + static_cast<std::ptrdiff_t>(nameLength));
    if (localName != record.Name) {
        faults.Damaged("the directory names the local entry" + where + " " + record.Name +
                       ", its local header names it " + localName);
    }
    if (!ZipExtraFieldsFit(rest.data() + nameLength, extraLength)) {
        faults.Damaged("an extra field in the local header of " + record.Name +
                       " runs past the header's end");
    }
    CheckLocalAgainstRecord(extent.LocalHeader, record, faults);
    extent.DataStart = extent.Start + ZipLocalHeaderSize + nameLength + extraLength;
    if (limit - extent.DataStart < record.PackSize) {
        faults.Damaged("the local entry of " + record.Name + " runs into its directory");
    }
    extent.End = extent.DataStart + record.PackSize;
    if (flags & ZipDescriptorFlag) {
        extent.End += DescriptorSize(fd, record, extent.End, limit,
                                     LocalValuesOf(extent.LocalHeader).Zip64, faults);
    }
    return extent;
}

// Where the first local header signature lies in [from, to), if any.
// Where the first of these four-byte record signatures lies in [from, to).
std::optional<std::uint64_t> FindSignature(int fd, std::uint64_t from, std::uint64_t to,
                                           std::uint32_t value, const std::string& archivePath) {
    const std::uint8_t signature[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    // Blocks overlap by three bytes, so that a signature across two is found.
    for (std::uint64_t at = from; to - at >= 4; at += ScanBlockSize - 3) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - at, ScanBlockSize));
        const Bytes block = ReadBytesAt(fd, at, size, archivePath);
        const auto found = std::search(block.begin(), block.end(), signature, signature + 4);
        if (found != block.end()) {
            return at + static_cast<std::uint64_t>(found - block.begin());
        }
        if (size < ScanBlockSize) {
            break;
        }
    }
    return std::nullopt;
}

// Names what lies in bytes [from, to) that no record accounts for.
[[noreturn]] void FailUnaccounted(int fd, std::uint64_t from, std::uint64_t to,
                                  const ZipFaults& faults) {
    if (const std::optional<std::uint64_t> local =
            FindSignature(fd, from, to, ZipLocalHeaderSignature, faults.Path)) {
        std::string name;
        if (to - *local >= ZipLocalHeaderSize) {
            const Bytes header = ReadBytesAt(fd, *local, ZipLocalHeaderSize, faults.Path);
            const std::size_t nameLength = Le16(header.data() + 26);
            if (to - *local - ZipLocalHeaderSize >= nameLength) {
                const Bytes stored =
                    ReadBytesAt(fd, *local + ZipLocalHeaderSize, nameLength, faults.Path);
                name.assign(stored.begin(), stored.end());
            }
        }
        faults.Damaged("its directory does not name the local entry " +
                       (name.empty() ? "" : name + " ") + "at byte " + Number(*local));
    }
    faults.Damaged(Number(to - from) + " bytes from byte " + Number(from) + " to byte " +
                   Number(to) + " belong to no entry");
}

// The local entries, in the order they lie, must follow one another with
// nothing between them and end where the directory begins.
void CheckEntriesTile(int fd, const ZipDirectory& directory, const ZipFaults& faults) {
    std::vector<std::size_t> order(directory.Records.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return directory.Extents[a].Start < directory.Extents[b].Start;
    });
    std::uint64_t expected = directory.PrefixSize;
    const ZipEntryExtent* previous = nullptr;
    for (const std::size_t i : order) {
        const ZipEntryExtent& extent = directory.Extents[i];
        if (extent.Start < expected) {
            if (previous != nullptr && previous->Start == extent.Start) {
                faults.Damaged("two records of its directory name the local entry at byte " +
                               Number(extent.Start));
            }
            faults.Damaged("the local entry of " + directory.Records[i].Name + " at byte " +
                           Number(extent.Start) + " begins inside the one before it");
        }
        if (extent.Start > expected) {
            FailUnaccounted(fd, expected, extent.Start, faults);
        }
        expected = extent.End;
        previous = &extent;
    }
    if (expected < directory.CentralStart) {
        FailUnaccounted(fd, expected, directory.CentralStart, faults);
    }
}

} // namespace

ZipDirectory ReadZipDirectory(int fd, const std::string& archivePath, ZipFaultWording wording) {
    const ZipFaults faults(archivePath, wording);
    const std::uint64_t fileSize = FileSizeOf(fd, archivePath);
    EndRecord end = FindEndRecord(fd, fileSize, faults);
    ReadZip64End(fd, end, faults);
    if (end.Disk != 0 || end.CentralDisk != 0) {
        faults.Other("its end record says it is disk " + Number(end.Disk) +
                     " of several, its directory on disk " + Number(end.CentralDisk) +
                     "; archives split over several disks are not supported");
    }
    if (end.EntriesOnDisk != end.Entries) {
        faults.Damaged("its end record counts " + Number(end.EntriesOnDisk) +
                       " entries on this disk and " + Number(end.Entries) + " in all");
    }
    if (end.CentralOffset > end.At || end.CentralSize > end.At - end.CentralOffset) {
        faults.Other("truncated archive: its central directory is not all there");
    }
    // Bytes in front of the archive move everything by the same amount.
    const std::uint64_t shift = end.At - end.CentralSize - end.CentralOffset;
    if (end.Zip64 && end.LocatorOffset != end.At - shift) {
        faults.Damaged("its zip64 locator points to byte " + Number(end.LocatorOffset) +
                       ", its zip64 end record is at byte " + Number(end.At - shift));
    }

    // Bytes in front of the archive and bytes between the directory and the
    // end records look alike from the end; only where the directory is not
    // found moved but is found where it says do they tell themselves apart.
    if (shift > 0 && end.CentralSize > 0 &&
        !StartsWith(fd, end.CentralOffset + shift, ZipCentralHeaderSignature, archivePath) &&
        StartsWith(fd, end.CentralOffset, ZipCentralHeaderSignature, archivePath)) {
        faults.Damaged(Number(shift) + " bytes between its directory and its end record" +
                       " belong to no record");
    }

    ZipDirectory directory;
    directory.CentralStart = end.CentralOffset + shift;
    directory.Comment = std::move(end.Comment);
    const Bytes central = ReadBytesAt(fd, directory.CentralStart,
                                      static_cast<std::size_t>(end.CentralSize), archivePath);
    directory.Records = ParseCentralDirectory(central, end, shift, faults);
    // Without zip64 the 16-bit count wraps in some writers' archives.
    const std::uint64_t counted = directory.Records.size();
    if (end.Zip64 ? counted != end.Entries : counted % 0x10000 != end.Entries) {
        faults.Damaged("its end record counts " + Number(end.Entries) +
                       " entries, its directory holds " + Number(counted));
    }
    directory.PrefixSize = directory.CentralStart;
    for (const ZipCentralRecord& record : directory.Records) {
        directory.Extents.push_back(ReadExtent(fd, record, directory.CentralStart, faults));
        directory.PrefixSize = std::min(directory.PrefixSize, record.LocalHeaderOffset);
    }
    // A self-extractor's program may stand in front of entries; an entry may
    // not, and an archive of no entries has nothing for a program to open.
    if (directory.Records.empty() && directory.PrefixSize != 0) {
        FailUnaccounted(fd, 0, directory.PrefixSize, faults);
    }
    if (const std::optional<std::uint64_t> local =
            FindSignature(fd, 0, directory.PrefixSize, ZipLocalHeaderSignature, archivePath)) {
        FailUnaccounted(fd, *local, directory.PrefixSize, faults);
    }
    // Nor may the program hold another archive's records, which another
    // reader could take for this one's.
    for (const std::uint32_t signature :
         {ZipCentralHeaderSignature, ZipEndSignature, Zip64EndSignature}) {
        if (const std::optional<std::uint64_t> record =
                FindSignature(fd, 0, directory.PrefixSize, signature, archivePath)) {
            faults.Damaged("a zip record's signature at byte " + Number(*record) + ", in the " +
                           Number(directory.PrefixSize) + " bytes in front of its first entry");
        }
    }
    CheckEntriesTile(fd, directory, faults);
    return directory;
}

ZipEntryExtent ReadZipEntryExtent(int fd, const ZipCentralRecord& record, std::uint64_t limit,
                                  const std::string& archivePath, ZipFaultWording wording) {
    return ReadExtent(fd, record, limit, ZipFaults(archivePath, wording));
}
