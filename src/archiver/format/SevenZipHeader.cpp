#include "SevenZipHeader.h"

#include "Crc32.h"

namespace {

enum Property : std::uint8_t {
    End = 0x00,
    Header = 0x01,
    MainStreamsInfo = 0x04,
    FilesInfo = 0x05,
    PackInfo = 0x06,
    UnpackInfo = 0x07,
    SubStreamsInfo = 0x08,
    Size = 0x09,
    Crc = 0x0A,
    Folder = 0x0B,
    CodersUnpackSize = 0x0C,
    EmptyStream = 0x0E,
    EmptyFile = 0x0F,
    Name = 0x11,
    ModifiedTime = 0x14,
    WindowsAttributes = 0x15,
};

void AppendUint32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void AppendUint64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Item 0 is the highest bit of the first byte.
std::vector<std::uint8_t> BitField(const std::vector<bool>& bits) {
    std::vector<std::uint8_t> out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) {
            out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        }
    }
    return out;
}

void AppendProperty(std::vector<std::uint8_t>& out, Property type,
                    const std::vector<std::uint8_t>& body) {
    out.push_back(type);
    AppendSevenZipNumber(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
}

// Names are stored as UTF-16LE, each ending in a zero code unit.
void AppendUtf16Name(std::vector<std::uint8_t>& out, const std::string& utf8) {
    std::size_t i = 0;
    auto unit = [&out](std::uint32_t value) {
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    while (i < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        std::uint32_t code = byte;
        std::size_t extra = 0;
        if (byte >= 0xF0) {
            code = byte & 0x07;
            extra = 3;
        } else if (byte >= 0xE0) {
            code = byte & 0x0F;
            extra = 2;
        } else if (byte >= 0xC0) {
            code = byte & 0x1F;
            extra = 1;
        }
        bool valid = byte < 0x80 || (byte >= 0xC0 && i + extra < utf8.size());
        for (std::size_t k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            // Not UTF-8: keep the byte as the Latin-1 letter of that value.
            code = byte;
            extra = 0;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        } else {
            unit(code);
        }
        i += extra + 1;
    }
    unit(0);
}

std::vector<std::uint8_t> StreamsInfo(const std::vector<SevenZipFolder>& folders) {
    std::vector<std::uint8_t> out;
    out.push_back(PackInfo);
    AppendSevenZipNumber(out, 0); // the packed streams start right after the signature header
    AppendSevenZipNumber(out, folders.size());
    out.push_back(Size);
    for (const auto& folder : folders) {
        AppendSevenZipNumber(out, folder.PackSize);
    }
    out.push_back(End);

    out.push_back(UnpackInfo);
    out.push_back(Folder);
    AppendSevenZipNumber(out, folders.size());
    out.push_back(0); // not external
    for (const auto& folder : folders) {
        AppendSevenZipNumber(out, 1); // one coder
        std::uint8_t flags = static_cast<std::uint8_t>(folder.CoderId.size());
        if (!folder.Properties.empty()) {
            flags |= 0x20;
        }
        out.push_back(flags);
        out.insert(out.end(), folder.CoderId.begin(), folder.CoderId.end());
        if (!folder.Properties.empty()) {
            AppendSevenZipNumber(out, folder.Properties.size());
            out.insert(out.end(), folder.Properties.begin(), folder.Properties.end());
        }
    }
    out.push_back(CodersUnpackSize);
    for (const auto& folder : folders) {
        AppendSevenZipNumber(out, folder.UnpackSize);
    }
    out.push_back(End);

    // One file per folder: only the CRCs are given, the counts and sizes follow.
    out.push_back(SubStreamsInfo);
    out.push_back(Crc);
    out.push_back(1); // every CRC is defined
    for (const auto& folder : folders) {
        AppendUint32(out, folder.Crc);
    }
    out.push_back(End);
    out.push_back(End);
    return out;
}

std::vector<std::uint8_t> FilesInfoOf(const std::vector<SevenZipFile>& files) {
    std::vector<std::uint8_t> out;
    AppendSevenZipNumber(out, files.size());

    std::vector<bool> emptyStream;
    std::vector<bool> emptyFile;
    for (const auto& file : files) {
        emptyStream.push_back(!file.HasStream);
        if (!file.HasStream) {
            emptyFile.push_back(!file.IsDirectory);
        }
    }
    if (!emptyFile.empty()) {
        AppendProperty(out, EmptyStream, BitField(emptyStream));
        AppendProperty(out, EmptyFile, BitField(emptyFile));
    }

    std::vector<std::uint8_t> names = {0}; // not external
    for (const auto& file : files) {
        AppendUtf16Name(names, file.Name);
    }
    AppendProperty(out, Name, names);

    std::vector<std::uint8_t> times = {1, 0}; // all defined, not external
    for (const auto& file : files) {
        AppendUint64(times, file.Modified);
    }
    AppendProperty(out, ModifiedTime, times);

    std::vector<std::uint8_t> attributes = {1, 0};
    for (const auto& file : files) {
        AppendUint32(attributes, file.Attributes);
    }
    AppendProperty(out, WindowsAttributes, attributes);
    out.push_back(End);
    return out;
}

} // namespace

void AppendSevenZipNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
    std::uint8_t first = 0;
    std::uint8_t mask = 0x80;
    int extra = 0;
    for (; extra < 8; ++extra) {
        if (value < (std::uint64_t{1} << (7 * (extra + 1)))) {
            first |= static_cast<std::uint8_t>(value >> (8 * extra));
            break;
        }
        first |= mask;
        mask >>= 1;
    }
    out.push_back(first);
    for (int i = 0; i < extra; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::vector<std::uint8_t> EncodeSevenZipHeader(const std::vector<SevenZipFolder>& folders,
                                               const std::vector<SevenZipFile>& files) {
    std::vector<std::uint8_t> out = {Header};
    if (!folders.empty()) {
        out.push_back(MainStreamsInfo);
        const auto streams = StreamsInfo(folders);
        out.insert(out.end(), streams.begin(), streams.end());
    }
    if (!files.empty()) {
        out.push_back(FilesInfo);
        const auto info = FilesInfoOf(files);
        out.insert(out.end(), info.begin(), info.end());
    }
    out.push_back(End);
    return out;
}

std::vector<std::uint8_t> EncodeSignatureHeader(std::uint64_t headerOffset,
                                                std::uint64_t headerSize, std::uint32_t headerCrc) {
    std::vector<std::uint8_t> start;
    AppendUint64(start, headerOffset);
    AppendUint64(start, headerSize);
    AppendUint32(start, headerCrc);
    std::vector<std::uint8_t> out = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    AppendUint32(out, Crc32Of(start));
    out.insert(out.end(), start.begin(), start.end());
    return out;
}

std::uint32_t Crc32Of(const std::vector<std::uint8_t>& bytes) {
    return UpdateCrc32(0, bytes.data(), bytes.size());
}
