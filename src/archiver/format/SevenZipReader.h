#pragma once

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
};

// Reads the header of the 7z archive open on fd (with pread): the signature
// header and the header it points at, both CRC-checked, unpacking a header
// stored encoded. Refuses, naming the archive, what it cannot read exactly:
// damage, an encrypted header, properties it does not know.
SevenZipArchive ReadSevenZipArchive(int fd, const std::string& archivePath);

// The model of a plain header (one that starts with its Header id).
SevenZipHeaderModel ParseSevenZipHeader(const Bytes& header, const std::string& archivePath);
