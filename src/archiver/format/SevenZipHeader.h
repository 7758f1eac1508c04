#pragma once

#include "Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

// The parts of a 7z archive's header that this writer produces: one folder
// with one coder per non-empty file, and the files' names, times and
// attributes.
struct SevenZipFolder {
    std::vector<std::uint8_t> CoderId;
    std::vector<std::uint8_t> Properties;
    std::uint64_t PackSize = 0;
    std::uint64_t UnpackSize = 0;
    std::uint32_t Crc = 0;
};

struct SevenZipFile {
    std::string Name; // UTF-8
    bool HasStream = false;
    bool IsDirectory = false;
    std::uint64_t Modified = 0; // Windows FILETIME: 100 ns since 1601
    std::uint32_t Attributes = 0;
};

// The header that follows the packed streams.
std::vector<std::uint8_t> EncodeSevenZipHeader(const std::vector<SevenZipFolder>& folders,
                                               const std::vector<SevenZipFile>& files);

// The 32 bytes at the start of the archive, which point at the header.
std::vector<std::uint8_t> EncodeSignatureHeader(std::uint64_t headerOffset,
                                                std::uint64_t headerSize, std::uint32_t headerCrc);

// 7z's variable-length numbers: the count of leading one bits of the first
// byte says how many bytes follow.
void AppendSevenZipNumber(std::vector<std::uint8_t>& out, std::uint64_t value);

std::uint32_t Crc32Of(const std::vector<std::uint8_t>& bytes);
