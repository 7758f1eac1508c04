#pragma once

#include "ArchiverOptions.h"
#include "SevenZipFolderDecoder.h"
#include "SevenZipModel.h"

#include <cstdint>
#include <string>
#include <vector>

// A 7z archive's header, read back and checked, and where its parts lie.
struct SevenZipArchive {
    SevenZipHeaderModel Model;
    Bytes PlainHeader; // as stored, or as its encoded form unpacks
    bool HeaderWasEncoded = false;
    std::vector<std::uint64_t> PackOffsets;    // of each pack stream, from the file's start
    std::vector<std::size_t> FolderFirstPack;  // each folder's first pack stream
    std::vector<std::size_t> FolderFirstEntry; // each folder's first entry with a stream
    std::uint64_t HeaderOffset = 0;            // from the file's start
    // Bytes before the signature (a self-extractor's program), which belong
    // to no entry and are carried over as they are.
    std::uint64_t ArchiveStart = 0;
};

// Reads the header of the 7z archive open on fd (with pread): the signature
// header and the header it points at, both CRC-checked, unpacking a header
// stored encoded within the memory budget. Every byte after the signature
// must belong to a packed stream or a header, and the header must end at the
// file's end. Refuses, naming the archive, what it cannot read exactly:
// damage ("ARCHIVE is damaged: ..."), an encrypted header, properties it does not know.
// Memory follows the header's real size, never the counts it claims.
SevenZipArchive ReadSevenZipArchive(int fd, const std::string& archivePath,
                                    const EncoderBudget& budget);

// The model of a plain header (one that starts with its Header id and ends
// with its last End).
SevenZipHeaderModel ParseSevenZipHeader(const Bytes& header, const std::string& archivePath);

// Where each packed stream of one folder lies, in the folder's order.
std::vector<SevenZipPackedPlace> PackedPlacesOf(const SevenZipArchive& archive, std::size_t folder);
