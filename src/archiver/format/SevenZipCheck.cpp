#include "SevenZipCheck.h"

#include "Crc32.h"
#include "Failure.h"
#include "LibarchivePpmd.h"
#include "SevenZipFolderDecoder.h"
#include "SevenZipHeader.h"
#include "SevenZipReader.h"

namespace {

void CheckFolders(int fd, const std::string& archivePath, const SevenZipArchive& archive,
                  const std::vector<WrittenFolder>& written) {
    for (const auto& expected : written) {
        const SevenZipFolder& folder = archive.Model.Folders.at(expected.Index);
        const std::size_t pack = archive.FolderFirstPack.at(expected.Index);
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        const DecodedSink count = [&size, &crc](const std::uint8_t* data, std::size_t length) {
            size += length;
            crc = UpdateCrc32(crc, data, length);
        };
        if (expected.DecodedByLibarchive) {
            DecodePpmdFolder(fd, archive.PackOffsets.at(pack),
                             archive.Model.PackStreams.at(pack).Size, folder, count, archivePath);
        } else {
            DecodeSevenZipFolder(fd, archive.PackOffsets.at(pack),
                                 archive.Model.PackStreams.at(pack).Size, folder, count,
                                 archivePath, "a new entry");
        }
        if (size != expected.Size || crc != expected.Crc) {
            Fail(archivePath, "a new entry does not unpack to the bytes that were read (" +
                                  std::to_string(size) + " bytes where " +
                                  std::to_string(expected.Size) + " were read)");
        }
    }
}

} // namespace

void CheckSevenZipArchive(int fd, const std::string& archivePath, const Bytes& header,
                          const std::vector<WrittenFolder>& written) {
    try {
        const SevenZipArchive archive = ReadSevenZipArchive(fd, archivePath);
        // The header read back must be the one written, and must mean what it
        // meant: so the copied folders and every entry's properties are as intended.
        if (archive.PlainHeader != header || EncodeSevenZipHeader(archive.Model) != header) {
            Fail(archivePath, "its header does not read back as it was written");
        }
        CheckFolders(fd, archivePath, archive, written);
    } catch (const ArchiveError& failure) {
        if (failure.Code == ExitOutOfMemory) {
            throw;
        }
        std::string why = failure.what();
        const std::string prefix = archivePath + ": ";
        if (why.compare(0, prefix.size(), prefix) == 0) {
            why.erase(0, prefix.size());
        }
        Fail(archivePath, "the new archive failed its check: " + why);
    }
}
