// The 7z header reader on any bytes, then the folder decoder on every folder
// the header locates: the archive it accepts must end where its header does,
// what the reader returns must lie inside the file, and what a folder
// unpacks to must be no more than it declares.

#include "Failure.h"
#include "FuzzSupport.h"
#include "SevenZipFolderDecoder.h"
#include "SevenZipReader.h"

#include <string>

namespace {

// Folders that declare more are not unpacked: the decoder's own bound is
// what the memory check is for, not the time of an unpacking this long.
constexpr std::uint64_t MostUnpackedPerInput = std::uint64_t{32} << 20;

std::uint64_t LittleEndian64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// Read from the input itself, not from what the reader made of it: an
// archive the reader accepts ends where its start header says its header
// ends, so no byte after it is left out of an update.
// The archive may start after a self-extractor's program, where the reader
// found its signature.
void CheckEnd(const std::uint8_t* data, std::size_t size, std::uint64_t start) {
    constexpr std::size_t signatureHeaderSize = 32;
    if (start > size || size - start < signatureHeaderSize) {
        ReportFinding("the reader accepted " + std::to_string(size) + " bytes, the archive at " +
                      std::to_string(start));
    }
    const std::uint64_t offset = LittleEndian64(data + start + 12);
    const std::uint64_t length = LittleEndian64(data + start + 20);
    const std::uint64_t room = size - start - signatureHeaderSize;
    if (offset > room || length > room - offset || offset + length != room) {
        ReportFinding("the start header puts the header's end at " + std::to_string(offset) +
                      " + " + std::to_string(length) + " past the signature header, the file " +
                      "ends at " + std::to_string(room));
    }
}

void CheckLocations(const SevenZipArchive& archive, std::uint64_t fileSize) {
    const SevenZipHeaderModel& model = archive.Model;
    if (archive.PackOffsets.size() != model.PackStreams.size()) {
        ReportFinding("the reader located " + std::to_string(archive.PackOffsets.size()) +
                      " pack streams of " + std::to_string(model.PackStreams.size()));
    }
    if (archive.FolderFirstPack.size() != model.Folders.size() ||
        archive.FolderFirstEntry.size() != model.Folders.size()) {
        ReportFinding("the reader did not locate every folder");
    }
    if (archive.HeaderOffset > fileSize) {
        ReportFinding("the header lies past the end of the file");
    }
    for (std::size_t i = 0; i < model.PackStreams.size(); ++i) {
        const std::uint64_t offset = archive.PackOffsets[i];
        const std::uint64_t size = model.PackStreams[i].Size;
        if (offset > archive.HeaderOffset || size > archive.HeaderOffset - offset) {
            ReportFinding("pack stream " + std::to_string(i) + " (" + std::to_string(size) +
                          " bytes at " + std::to_string(offset) +
                          ") reaches past the header's start " +
                          std::to_string(archive.HeaderOffset));
        }
    }
    for (std::size_t i = 0; i < model.Folders.size(); ++i) {
        const std::size_t first = archive.FolderFirstPack[i];
        const std::size_t count = model.Folders[i].PackedStreams.size();
        if (first > model.PackStreams.size() || count > model.PackStreams.size() - first) {
            ReportFinding("folder " + std::to_string(i) + " takes pack streams the header lacks");
        }
    }
}

void DecodeFolders(int fd, const SevenZipArchive& archive) {
    std::uint64_t budget = MostUnpackedPerInput;
    const SevenZipHeaderModel& model = archive.Model;
    for (std::size_t i = 0; i < model.Folders.size(); ++i) {
        const SevenZipFolder& folder = model.Folders[i];
        if (folder.PackedStreams.empty()) {
            continue;
        }
        if (folder.UnpackSizes.empty()) {
            ReportFinding("folder " + std::to_string(i) + " has no unpack size");
        }
        const std::uint64_t declared = folder.UnpackSize();
        if (declared > budget) {
            continue;
        }
        budget -= declared;
        std::uint64_t delivered = 0;
        try {
            DecodeSevenZipFolder(
                fd, PackedPlacesOf(archive, i), folder,
                [&](const std::uint8_t*, std::size_t size) {
                    delivered += size;
                    if (delivered > declared) {
                        ReportFinding("folder " + std::to_string(i) + " gave more than its " +
                                      std::to_string(declared) + " bytes");
                    }
                },
                "fuzz.7z", "a folder", FuzzBudget());
        } catch (const ArchiveError&) {
            continue;
        }
        if (delivered != declared) {
            ReportFinding("folder " + std::to_string(i) + " gave " + std::to_string(delivered) +
                          " bytes of its " + std::to_string(declared) + " and no failure");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const MemoryBoundCheck memory(size);
    const InMemoryFile file(data, size);
    SevenZipArchive archive;
    try {
        archive = ReadSevenZipArchive(file.Fd(), "fuzz.7z", FuzzBudget());
    } catch (const ArchiveError&) {
        return 0;
    }
    CheckEnd(data, size, archive.ArchiveStart);
    CheckLocations(archive, size);
    DecodeFolders(file.Fd(), archive);
    return 0;
}
