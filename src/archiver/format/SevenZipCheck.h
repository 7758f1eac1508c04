#pragma once

#include "ArchiverOptions.h"
#include "BranchEncoder.h"
#include "Bytes.h"
#include "StreamDecoders.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What other threads decoded from a folder's packed bytes as they were
// written (PPMd, and LZMA2 at our own encoder's levels), and the CRC-32 of
// the packed bytes they read.
struct DecodedWhileWritten {
    std::uint64_t PackSize = 0;
    std::uint32_t PackedCrc = 0;
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0;
};

// What a branch filter made of a folder's input as it was written: the
// CRC-32 of the filtered bytes that the coder packed, where the filter can
// take up the input again to give them once more, and what liblzma's
// decoder of the filter gave back from them.
struct FilteredInput {
    std::uint32_t FilteredCrc = 0;
    std::vector<BranchEncoder> ResumePoints;
    DecodedSum Undone;
};

// A folder written in this run, with what was read from the input for it.
struct WrittenFolder {
    std::size_t Index = 0; // among the archive's folders
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0;
    std::optional<DecodedWhileWritten> Decoded;
    // The file it was read from, which LZMA2 pieces read their dictionaries
    // from; empty where the bytes came from elsewhere.
    std::string InputPath;
    // Where the folder's bytes were written out before they were packed
    // (the old entries of a rewritten solid folder): a file open on this
    // descriptor, which the unpacked folder must match byte for byte.
    int UnpackedFd = -1;
    std::optional<FilteredInput> Filtered;
};

// The header as written: plain, and whether it was stored packed. The
// writer keeps the bytes; a header of millions of entries is not copied.
struct WrittenHeader {
    const Bytes& Plain;
    bool Packed = false;
};

// Reads the finished 7z archive on fd back as a reader would: its header
// must read back, through its packing, as the one written, and every
// written folder must unpack to the size and CRC of its input. Copied
// folders are checked by their records only, which costs no unpacking;
// other LZMA2 folders are unpacked in pieces on the budget's threads (behind a
// branch filter, to the filtered bytes, which the filter's decoder gave
// back as the input while they were written); a folder
// decoded while it was written only has its packed bytes read back and
// compared with those decoded; a rewritten folder is unpacked whole and
// compared byte for byte. Any difference fails the run: "the new archive
// failed its check: ...".
void CheckSevenZipArchive(int fd, const std::string& archivePath, const WrittenHeader& header,
                          const std::vector<WrittenFolder>& written, const EncoderBudget& budget);
