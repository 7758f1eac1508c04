#include "SevenZipFolderDecoder.h"

#include "Crc32.h"
#include "DecoderMemory.h"
#include "Failure.h"
#include "FileIo.h"
#include "SevenZipDamage.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

struct KnownCoder {
    Bytes Id;
    const char* Name;
};

const std::vector<KnownCoder>& KnownCoders() {
    static const std::vector<KnownCoder> coders = {
        {{0x00}, "Copy"},
        {{0x03}, "Delta"},
        {{0x21}, "LZMA2"},
        {{0x03, 0x01, 0x01}, "LZMA"},
        {{0x03, 0x03, 0x01, 0x03}, "BCJ"},
        {{0x03, 0x03, 0x01, 0x1B}, "BCJ2"},
        {{0x03, 0x03, 0x02, 0x05}, "PPC"},
        {{0x03, 0x03, 0x04, 0x01}, "IA64"},
        {{0x03, 0x03, 0x05, 0x01}, "ARM"},
        {{0x03, 0x03, 0x07, 0x01}, "ARMT"},
        {{0x03, 0x03, 0x08, 0x05}, "SPARC"},
        {{0x0A}, "ARM64"},
        {{0x0B}, "RISCV"},
        {{0x03, 0x04, 0x01}, "PPMd"},
        {{0x04, 0x01, 0x08}, "Deflate"},
        {{0x04, 0x01, 0x09}, "Deflate64"},
        {{0x04, 0x02, 0x02}, "BZip2"},
        {{0x06, 0xF1, 0x07, 0x01}, "AES"},
    };
    return coders;
}

std::optional<DecoderKind> StreamDecoderOf(const Bytes& id) {
    const std::string name = SevenZipCoderName(id);
    if (name == "Copy") {
        return DecoderKind::Copy;
    }
    if (name == "LZMA") {
        return DecoderKind::Lzma;
    }
    if (name == "LZMA2") {
        return DecoderKind::Lzma2;
    }
    if (name == "BZip2") {
        return DecoderKind::Bzip2;
    }
    if (name == "Deflate") {
        return DecoderKind::Deflate;
    }
    if (name == "PPMd") {
        return DecoderKind::Ppmd;
    }
    return std::nullopt;
}

std::optional<FilterKind> FilterOf(const Bytes& id) {
    const std::string name = SevenZipCoderName(id);
    static const std::pair<const char*, FilterKind> filters[] = {
        {"BCJ", FilterKind::X86},     {"PPC", FilterKind::PowerPc},   {"IA64", FilterKind::Ia64},
        {"ARM", FilterKind::Arm},     {"ARMT", FilterKind::ArmThumb}, {"SPARC", FilterKind::Sparc},
        {"ARM64", FilterKind::Arm64}, {"Delta", FilterKind::Delta},
    };
    for (const auto& [filterName, kind] : filters) {
        if (name == filterName) {
            return kind;
        }
    }
    return std::nullopt;
}

[[noreturn]] void FailNoDecoder(const std::string& archivePath, const SevenZipCoder& coder,
                                const std::string& role) {
    if (IsSevenZipEncryption(coder)) {
        Fail(archivePath, role + " is encrypted (AES) and cannot be unpacked without its password");
    }
    Fail(archivePath, role + " is compressed with " + SevenZipCoderName(coder.Id) +
                          ", which this archiver cannot unpack");
}

// The coders from the one that gives the folder's bytes to the one that
// reads the packed stream, each feeding the one before.
std::vector<const SevenZipCoder*>
CoderChain(const SevenZipFolder& folder, const std::string& archivePath, const std::string& role) {
    for (const auto& coder : folder.Coders) {
        if (coder.InStreams != 1 || coder.OutStreams != 1) {
            FailNoDecoder(archivePath, coder, role);
        }
    }
    if (folder.PackedStreams.size() != 1) {
        Fail(archivePath, role + " is made of several packed streams (as BCJ2 writes them), "
                                 "which this archiver cannot unpack");
    }
    std::vector<const SevenZipCoder*> chain;
    // With one stream each way, a coder's in and out streams carry its index.
    std::uint64_t at = folder.MainOutStream();
    while (chain.size() <= folder.Coders.size()) {
        if (at >= folder.Coders.size()) {
            break;
        }
        chain.push_back(&folder.Coders[at]);
        const std::uint64_t in = at;
        if (in == folder.PackedStreams[0]) {
            return chain;
        }
        bool bound = false;
        for (const auto& pair : folder.BindPairs) {
            if (pair.InIndex == in) {
                at = pair.OutIndex;
                bound = true;
            }
        }
        if (!bound) {
            break;
        }
    }
    FailSevenZipDamage(archivePath, "a folder's coders do not form a chain");
}

} // namespace

std::string SevenZipCoderName(const Bytes& id) {
    for (const auto& known : KnownCoders()) {
        if (known.Id == id) {
            return known.Name;
        }
    }
    std::string hex = "the coder ";
    for (const auto byte : id) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += digits;
    }
    return hex;
}

bool IsSevenZipEncryption(const SevenZipCoder& coder) {
    return coder.Id == Bytes{0x06, 0xF1, 0x07, 0x01};
}

void DecodeSevenZipFolder(int fd, std::uint64_t packOffset, std::uint64_t packSize,
                          const SevenZipFolder& folder, const DecodedSink& sink,
                          const std::string& archivePath, const std::string& role,
                          const EncoderBudget& budget) {
    const std::vector<const SevenZipCoder*> chain = CoderChain(folder, archivePath, role);
    const SevenZipCoder& last = *chain.back();
    const std::optional<DecoderKind> kind = StreamDecoderOf(last.Id);
    if (!kind) {
        FailNoDecoder(archivePath, last, role);
    }
    std::vector<DecodeFilter> filters;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        const std::optional<FilterKind> filter = FilterOf(chain[i]->Id);
        if (!filter) {
            FailNoDecoder(archivePath, *chain[i], role);
        }
        filters.push_back({*filter, chain[i]->Properties});
    }
    const std::uint64_t lastIndex = static_cast<std::uint64_t>(&last - folder.Coders.data());
    const std::uint64_t unpackSize = folder.UnpackSizes.at(lastIndex);
    if (unpackSize != folder.UnpackSize()) {
        FailSevenZipDamage(archivePath, "a folder's filters change its size");
    }
    const Bytes properties =
        FitDecoderToBudget(*kind, last.Properties, unpackSize, budget, archivePath, role);
    std::uint32_t crc = 0;
    FileRange packed(fd, packOffset, packSize, archivePath);
    DecodeStream(
        *kind, properties, unpackSize, packed,
        [&](const std::uint8_t* data, std::size_t size) {
            crc = UpdateCrc32(crc, data, size);
            sink(data, size);
        },
        archivePath, filters);
    if (folder.UnpackCrc && *folder.UnpackCrc != crc) {
        FailSevenZipDamage(archivePath, "a folder's data does not match its CRC");
    }
}
