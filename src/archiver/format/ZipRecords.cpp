/*
 * Walks and edits the raw bytes of zip records and checks names for UTF-8. The two extra-field
 * walks step over the same id, length and data layout, one to test that every field fits, the
 * other to find one. WithLocalHeaderOffset uses that search to move a kept entry's central record:
 * it works on a copy, overwrites numbers in place, and grows the copy only when the offset has to
 * go into a zip64 field that lacks it.
 */
#include "ZipRecords.h"

namespace {

constexpr std::uint16_t Zip64Version = 45;

void PutLe16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::uint8_t* at, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void PutLe64(std::uint8_t* at, std::uint64_t value) {
    PutLe32(at, value);
    PutLe32(at + 4, value >> 32);
}

} // namespace

bool ZipExtraFieldsFit(const std::uint8_t* block, std::size_t size) {
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::size_t length = Le16(block + at + 2);
        // The loop condition keeps at + 4 within size, so this subtraction cannot wrap; adding
        // length to at happens only once it is known to fit.
        if (length > size - at - 4) {
            return false;
        }
        at += 4 + length;
    }
    return true;
}

std::optional<ZipExtraField> FindZipExtraField(const std::uint8_t* block, std::size_t size,
                                               std::uint16_t id) {
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::size_t length = Le16(block + at + 2);
        if (length > size - at - 4) {
            return std::nullopt;
        }
        if (Le16(block + at) == id) {
            return ZipExtraField{at + 4, length};
        }
        at += 4 + length;
    }
    return std::nullopt;
}

std::optional<Bytes> WithLocalHeaderOffset(const Bytes& record, std::uint64_t offset) {
    Bytes out = record;
    std::uint8_t* const fixed = out.data();
    // The record must be whole: these lengths are used as stored, without comparing them to its
    // size.
    const std::size_t nameLength = Le16(fixed + ZipCentralNameLength);
    const std::size_t extraLength = Le16(fixed + ZipCentralExtraLength);
    const std::size_t extraAt = ZipCentralHeaderSize + nameLength;
    const std::optional<ZipExtraField> zip64 =
        FindZipExtraField(fixed + extraAt, extraLength, Zip64ExtraId);
    // The zip64 field holds, in this order, only the values whose fixed
    // fields are all ones: unpacked size, packed size, offset, disk.
    const std::size_t offsetInZip64 = (Le32(fixed + ZipCentralUnpackSize) == ZipLimit32 ? 8 : 0) +
                                      (Le32(fixed + ZipCentralPackSize) == ZipLimit32 ? 8 : 0);

    // The offset already lives in the zip64 field, so its eight bytes are overwritten and no
    // length changes. With both sizes there too, it starts at data byte 16 and the field must hold
    // at least 24.
    if (Le32(fixed + ZipCentralLocalOffset) == ZipLimit32) {
        if (!zip64 || zip64->Size < offsetInZip64 + 8) {
            return std::nullopt;
        }
        PutLe64(fixed + extraAt + zip64->DataAt + offsetInZip64, offset);
        return out;
    }
    // Strictly below, because an offset of exactly 0xFFFFFFFF would read as the zip64 marker.
    if (offset < ZipLimit32) {
        PutLe32(fixed + ZipCentralLocalOffset, offset);
        return out;
    }

    std::uint8_t value[8];
    PutLe64(value, offset);
    std::size_t insertAt = 0;
    std::size_t added = 8;
    if (zip64) {
        if (zip64->Size < offsetInZip64 || zip64->Size + 8 > 0xFFFF) {
            return std::nullopt;
        }
        // Goes after the sizes but before a disk number, if one follows. A field holding only the
        // unpacked size grows from 8 to 16 bytes, with the offset at data byte 8.
        insertAt = extraAt + zip64->DataAt + offsetInZip64;
        PutLe16(fixed + extraAt + zip64->DataAt - 2, zip64->Size + 8);
    } else {
        added = 12;
        insertAt = extraAt;
    }
    if (extraLength + added > 0xFFFF) {
        return std::nullopt;
    }
    // Every write through fixed has to come before the inserts, which may reallocate out and leave
    // the pointer dangling.
    PutLe16(fixed + ZipCentralExtraLength, extraLength + added);
    PutLe32(fixed + ZipCentralLocalOffset, ZipLimit32);
    if (Le16(fixed + ZipCentralVersionNeeded) < Zip64Version) {
        PutLe16(fixed + ZipCentralVersionNeeded, Zip64Version);
    }
    if (zip64) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), value, value + 8);
    } else {
        const std::uint8_t header[4] = {Zip64ExtraId & 0xFF, Zip64ExtraId >> 8, 8, 0};
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), value, value + 8);
        // Inserted at the same place as the value, so the header ends up in front of it.
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), header, header + 4);
    }
    return out;
}

bool IsValidUtf8(const std::string& text) {
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = at + text.size();
    while (at < end) {
        const unsigned lead = *at;
        int following = 0;
        std::uint32_t point = 0;
        std::uint32_t smallest = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            following = 1;
            point = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            following = 2;
            point = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            following = 3;
            point = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        // The lead byte counts too: a three-byte form needs end - at to be at least 3.
        if (end - at <= following) {
            return false;
        }
        for (int i = 1; i <= following; ++i) {
            if ((at[i] & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (at[i] & 0x3F);
        }
        // The bytes C0 80 give point 0, below the 0x80 that two bytes must reach, so they are
        // refused as overlong.
        if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        at += following + 1;
    }
    return true;
}
