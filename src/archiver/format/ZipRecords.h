#pragma once

#include "Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The byte layouts of zip's records, shared by the directory reader and the
// writer. Every number is little-endian.

constexpr std::uint32_t ZipLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t ZipCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t ZipDescriptorSignature = 0x08074b50;
constexpr std::uint32_t ZipEndSignature = 0x06054b50;
constexpr std::uint32_t Zip64EndSignature = 0x06064b50;
constexpr std::uint32_t Zip64LocatorSignature = 0x07064b50;

constexpr std::size_t ZipLocalHeaderSize = 30;   // before the name and extra fields
constexpr std::size_t ZipCentralHeaderSize = 46; // before the name, extra fields and comment
constexpr std::size_t ZipEndSize = 22;           // before the archive comment
constexpr std::size_t Zip64EndSize = 56;         // without extensible data
constexpr std::size_t Zip64LocatorSize = 20;

// Where the fields of a central record stand from its signature.
constexpr std::size_t ZipCentralVersionNeeded = 6;
constexpr std::size_t ZipCentralPackSize = 20;
constexpr std::size_t ZipCentralUnpackSize = 24;
constexpr std::size_t ZipCentralNameLength = 28;
constexpr std::size_t ZipCentralExtraLength = 30;
constexpr std::size_t ZipCentralCommentLength = 32;
constexpr std::size_t ZipCentralDiskStart = 34;
constexpr std::size_t ZipCentralLocalOffset = 42;

constexpr std::uint16_t Zip64ExtraId = 0x0001;
constexpr std::uint16_t ZipNtfsExtraId = 0x000a;
constexpr std::uint16_t ZipTimestampExtraId = 0x5455;

constexpr std::uint16_t ZipEncryptedFlag = 0x0001;
constexpr std::uint16_t ZipDescriptorFlag = 0x0008;
constexpr std::uint16_t ZipUtf8NameFlag = 0x0800;

constexpr std::uint16_t ZipStored = 0;
constexpr std::uint16_t ZipDeflated = 8;

// A 32-bit size or offset of this value, or a 16-bit count of 0xFFFF, says
// that the real value is in the zip64 record.
constexpr std::uint32_t ZipLimit32 = 0xFFFFFFFF;
constexpr std::uint16_t ZipLimit16 = 0xFFFF;

inline std::uint16_t Le16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::uint32_t Le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
inline std::uint64_t Le64(const std::uint8_t* at) {
    return static_cast<std::uint64_t>(Le32(at)) | (static_cast<std::uint64_t>(Le32(at + 4)) << 32);
}

// Appends little-endian numbers and raw bytes.
class ByteWriter {
public:
    void U16(std::uint32_t value) { Number(value, 2); }
    void U32(std::uint64_t value) { Number(value, 4); }
    void U64(std::uint64_t value) { Number(value, 8); }
    void Text(const std::string& text) { Out.insert(Out.end(), text.begin(), text.end()); }
    void Append(const Bytes& bytes) { Out.insert(Out.end(), bytes.begin(), bytes.end()); }
    Bytes Out;

private:
    void Number(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            Out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
};

// One field of an extra-field block: where its data starts (after the
// 4-byte id and length) and how long it is, both within the block.
struct ZipExtraField {
    std::size_t DataAt = 0;
    std::size_t Size = 0;
};

// Whether no field of the block claims more bytes than the block holds; a
// few bytes too short to be a field are padding, which some writers add.
bool ZipExtraFieldsFit(const std::uint8_t* block, std::size_t size);

// The first field with this id, if the block holds one. The walk stops at
// bytes that do not make a whole field (some writers pad the block).
std::optional<ZipExtraField> FindZipExtraField(const std::uint8_t* block, std::size_t size,
                                               std::uint16_t id);

// The central record `record` (as stored, signature to comment) with its
// local header offset changed to `offset`: in the 32-bit field where the
// record keeps it there and it fits, else in its zip64 field, which is
// added when it has none. Every other byte stays. Nothing when the extra
// fields have no room left for it.
std::optional<Bytes> WithLocalHeaderOffset(const Bytes& record, std::uint64_t offset);

// Whether the bytes are UTF-8 as zip's name flag means it: no overlong
// forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(const std::string& text);
