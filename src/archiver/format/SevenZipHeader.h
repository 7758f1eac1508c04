#pragma once

#include "Bytes.h"
#include "SevenZipModel.h"

#include <cstdint>
#include <string>
#include <vector>

// The property ids of a 7z header.
namespace SevenZipId {
enum : std::uint8_t {
    End = 0x00,
    Header = 0x01,
    ArchiveProperties = 0x02,
    AdditionalStreamsInfo = 0x03,
    MainStreamsInfo = 0x04,
    FilesInfo = 0x05,
    PackInfo = 0x06,
    UnpackInfo = 0x07,
    SubStreamsInfo = 0x08,
    Size = 0x09,
    Crc = 0x0A,
    Folder = 0x0B,
    CodersUnpackSize = 0x0C,
    NumUnpackStream = 0x0D,
    EmptyStream = 0x0E,
    EmptyFile = 0x0F,
    Anti = 0x10,
    Name = 0x11,
    CreationTime = 0x12,
    AccessTime = 0x13,
    ModificationTime = 0x14,
    WindowsAttributes = 0x15,
    Comment = 0x16,
    EncodedHeader = 0x17,
    StartPosition = 0x18,
    Dummy = 0x19,
};
} // namespace SevenZipId

constexpr std::size_t SevenZipSignatureHeaderSize = 32;
extern const std::uint8_t SevenZipSignature[6];

// The plain header that follows the packed streams, for any model: folders
// of several coders and substreams, and optional vectors written with the
// items they define.
Bytes EncodeSevenZipHeader(const SevenZipHeaderModel& model);

// The header that stands for a packed one: the streams info of its packed
// stream, which lies at the model's pack position.
Bytes EncodeSevenZipEncodedHeader(const SevenZipHeaderModel& streams);

// The 32 bytes at the start of the archive, which point at the header.
Bytes EncodeSignatureHeader(std::uint64_t headerOffset, std::uint64_t headerSize,
                            std::uint32_t headerCrc);

// 7z's variable-length numbers: the count of leading one bits of the first
// byte says how many bytes follow.
void AppendSevenZipNumber(Bytes& out, std::uint64_t value);

std::uint32_t Crc32Of(const Bytes& bytes);
