#pragma once

#include "Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

// One record of a zip's central directory: its bytes as stored, and the
// fields read from them (zip64 values where the record has them).
struct ZipCentralRecord {
    Bytes Raw; // from its signature to the end of its comment
    std::uint16_t MadeBy = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint16_t DosTime = 0;
    std::uint16_t DosDate = 0;
    std::uint32_t Crc = 0;
    std::uint64_t PackSize = 0;
    std::uint64_t UnpackSize = 0;
    std::uint16_t InternalAttributes = 0;
    std::uint32_t ExternalAttributes = 0;
    // From the start of the file: bytes in front of the archive (a
    // self-extractor's) are counted, whatever the record says.
    std::uint64_t LocalHeaderOffset = 0;
    std::string Name; // the stored bytes, whatever their encoding
    Bytes Extra;
    Bytes Comment;
};

// Where one entry lies: its local header, its data, and its data descriptor
// when it has one, as the local header and the directory record agree.
struct ZipEntryExtent {
    std::uint64_t Start = 0; // the local header's signature
    std::uint64_t DataStart = 0;
    std::uint64_t End = 0; // past the data and the descriptor
    Bytes LocalHeader;     // the fixed part, the name and the extra fields
};

struct ZipDirectory {
    std::vector<ZipCentralRecord> Records; // in the directory's order
    std::vector<ZipEntryExtent> Extents;   // each record's, in the same order
    Bytes Comment;                         // the archive's
    std::uint64_t CentralStart = 0;        // where the directory begins in the file
    // The bytes in front of the first entry (a self-extractor's program),
    // carried over as they are.
    std::uint64_t PrefixSize = 0;
};

// How a fault is worded: an old archive "is damaged: ..."; for an archive
// just written, the caller's text names it and the fault follows.
enum class ZipFaultWording { OldArchive, Plain };

// Reads the end record (and the zip64 end record and locator), then every
// record of the central directory and every local entry it names. Every
// byte must be accounted for: the end records, the directory and the local
// headers (with their data descriptors) agree on every count, size, name and
// offset, and the entries tile the file from the first local header to the
// directory. Only bytes in front of the first local header may belong to no
// entry, and only when no local header signature lies among them. A file
// that is no zip, is cut short, spans several disks or fails any of this
// fails the run naming the archive and what is wrong.
ZipDirectory ReadZipDirectory(int fd, const std::string& archivePath,
                              ZipFaultWording wording = ZipFaultWording::OldArchive);

// Reads an entry's local header and finds its end; nothing of it may reach
// past `limit` (where the central directory begins). Fails naming the
// archive and the entry when the local header is not where the record says,
// names another entry, gives another method, CRC-32 or sizes, or when the
// data descriptor does not match.
ZipEntryExtent ReadZipEntryExtent(int fd, const ZipCentralRecord& record, std::uint64_t limit,
                                  const std::string& archivePath,
                                  ZipFaultWording wording = ZipFaultWording::OldArchive);
