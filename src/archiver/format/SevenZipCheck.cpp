/*
 * Checks a finished 7z archive by reading it back from its descriptor. The header is compared
 * first, as bytes and then by encoding the parsed model again, because the folder checks look up
 * their offsets and sizes in that model. CheckFolders then takes the folders written in this run
 * one by one and picks a way to verify each from what was recorded while it was written. Whichever
 * way is taken yields a size and a CRC-32, which must equal those of the input. An ArchiveError
 * raised on the way is passed to FailTheCheck with the archive's path.
 */
#include "SevenZipCheck.h"

#include "BranchFilteredSource.h"
#include "Crc32.h"
#include "Failure.h"
#include "FileIo.h"
#include "Lzma2Pieces.h"
#include "OpenFile.h"
#include "SevenZipDamage.h"
#include "SevenZipFolderDecoder.h"
#include "SevenZipHeader.h"
#include "SevenZipReader.h"

#include <algorithm>
#include <cstring>

namespace {

// A folder as the 7z writer writes LZMA2: one coder, one packed stream.
bool IsPlainLzma2(const SevenZipFolder& folder) {
    // The size tests also make it valid for SumLzma2Folder to take Coders[0] and UnpackSizes[0]
    // without looking again.
    return folder.Coders.size() == 1 && folder.Coders[0].Id == Bytes{0x21} &&
           folder.Coders[0].InStreams == 1 && folder.Coders[0].OutStreams == 1 &&
           folder.PackedStreams.size() == 1 && folder.UnpackSizes.size() == 1;
}

// A folder as the 7z writer writes LZMA2 behind a branch filter: LZMA2
// reads the packed stream, the filter takes its bytes and gives the folder's.
bool IsLzma2BehindBranchFilter(const SevenZipFolder& folder) {
    // Coder 0 reads packed stream 0, and the one bind pair feeds its out stream 0 into in stream
    // 1, the filter's. The folder's bytes therefore leave by out stream 1. The two unpack sizes
    // must be equal because a branch filter changes bytes but not their number.
    if (folder.Coders.size() != 2 || folder.UnpackSizes.size() != 2 ||
        folder.UnpackSizes[0] != folder.UnpackSizes[1] || folder.PackedStreams.size() != 1 ||
        folder.PackedStreams[0] != 0 || folder.BindPairs.size() != 1 ||
        folder.BindPairs[0].InIndex != 1 || folder.BindPairs[0].OutIndex != 0) {
        return false;
    }
    const SevenZipCoder& lzma2 = folder.Coders[0];
    const SevenZipCoder& filter = folder.Coders[1];
    // These are the ids of the x86 filter BCJ and of the ARM64 filter. A folder with another
    // filter, or with filter properties, is left to the general decoder.
    const bool branch = filter.Id == Bytes{0x03, 0x03, 0x01, 0x03} || filter.Id == Bytes{0x0A};
    return lzma2.Id == Bytes{0x21} && lzma2.InStreams == 1 && lzma2.OutStreams == 1 && branch &&
           filter.Properties.empty() && filter.InStreams == 1 && filter.OutStreams == 1;
}

// The file an entry was read from, opened again. Where it cannot be opened
// or read, the pieces that need it are not decoded apart.
class InputFile {
public:
    // With an empty path, or one that cannot be opened, File stays closed and Reader gives an
    // empty function.
    explicit InputFile(const std::string& path) : Path(path) {
        int error = 0;
        if (!path.empty()) {
            File = OpenForReading(path, error);
        }
    }

    // The function returned holds a pointer to this object, so the InputFile must outlive it; both
    // callers keep it as a local until the sum is done.
    OriginalReader Reader() const {
        if (!File.IsOpen()) {
            return {};
        }
        return [this](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
            try {
                ReadExactlyAt(File.Get(), offset, buffer, size, Path);
                return true;
            } catch (const ArchiveError&) {
                // A failed read of the input says nothing about the archive, so it becomes a plain
                // false instead of ending the check.
                return false;
            }
        };
    }

private:
    std::string Path;
    FileDescriptor File;
};

void SumLzma2Folder(int fd, std::uint64_t packOffset, std::uint64_t packSize,
                    const SevenZipFolder& folder, const std::string& inputPath,
                    const EncoderBudget& budget, const std::string& archivePath,
                    std::uint64_t& size, std::uint32_t& crc) {
    // Offsets asked for here count from the start of the folder's packed stream, so the stream's
    // place in the file is added.
    const PackedReader read = [&](std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
        ReadExactlyAt(fd, packOffset + offset, buffer, length, archivePath);
    };
    const InputFile input(inputPath);
    const Lzma2Sum sum =
        SumLzma2InPieces(read, packSize, folder.Coders[0].Properties, folder.UnpackSizes[0],
                         input.Reader(), budget, archivePath);
    // The CRC in the folder's record is optional. Without one, the caller's comparison with the
    // input still decides.
    if (folder.UnpackCrc && *folder.UnpackCrc != sum.Sum.Crc) {
        FailSevenZipDamage(archivePath, "a folder's data does not match its CRC");
    }
    size = sum.Sum.Size;
    crc = sum.Sum.Crc;
}

// The LZMA2 stream, in pieces, must give the filtered bytes; what the
// filter's decoder made of those is what the folder gives.
void SumFilteredLzma2Folder(int fd, std::uint64_t packOffset, std::uint64_t packSize,
                            const SevenZipFolder& folder, const WrittenFolder& expected,
                            const EncoderBudget& budget, const std::string& archivePath,
                            std::uint64_t& size, std::uint32_t& crc) {
    const PackedReader read = [&](std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
        ReadExactlyAt(fd, packOffset + offset, buffer, length, archivePath);
    };
    const InputFile input(expected.InputPath);
    const FilteredInput& filtered = *expected.Filtered;
    const Lzma2Sum sum =
        SumLzma2InPieces(read, packSize, folder.Coders[0].Properties, folder.UnpackSizes[0],
                         FilteredBytesReader(input.Reader(), expected.Size, filtered.ResumePoints),
                         budget, archivePath);
    // The filter keeps the number of bytes, so the entry's own size serves for the filtered bytes
    // too, while the CRC must be the one taken after filtering.
    if (sum.Sum.Size != expected.Size || sum.Sum.Crc != filtered.FilteredCrc) {
        Fail(archivePath, "a new entry's LZMA2 data does not unpack to the filtered bytes packed");
    }
    // The proof has two halves. The packed stream has just been shown to give the filtered bytes,
    // and Undone records what those bytes turned back into during writing, so that is what the
    // caller compares with the input.
    size = filtered.Undone.Size;
    crc = filtered.Undone.Crc;
}

// The packed bytes in the file must be those the decoding thread read.
void CheckDecodedWhileWritten(int fd, std::uint64_t packOffset, std::uint64_t packSize,
                              const DecodedWhileWritten& decoded, const std::string& archivePath,
                              std::uint64_t& size, std::uint32_t& crc) {
    // Sizes are compared before anything is read, so a wrong length is reported as such and not as
    // a CRC mismatch.
    if (packSize != decoded.PackSize) {
        Fail(archivePath, "a new entry's packed size is not the one written");
    }
    FileRange packed(fd, packOffset, packSize, archivePath);
    // No larger than the entry: every byte of it is a page the run touches.
    std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(packSize, 1 << 20)));
    std::uint32_t packedCrc = 0;
    while (const std::size_t got = packed.Read(block.data(), block.size())) {
        packedCrc = UpdateCrc32(packedCrc, block.data(), got);
    }
    if (packedCrc != decoded.PackedCrc) {
        Fail(archivePath, "a new entry's packed bytes are not those written");
    }
    // Nothing is unpacked here. Once the packed bytes are known to be the ones decoded earlier,
    // that decoding's size and CRC stand for the folder.
    size = decoded.Size;
    crc = decoded.Crc;
}

// Unpacks the folder and compares it, byte for byte, with the file its
// bytes were written out to before they were packed.
void CompareWithUnpacked(int fd, const std::vector<SevenZipPackedPlace>& packed,
                         const SevenZipFolder& folder, int unpackedFd, const EncoderBudget& budget,
                         const std::string& archivePath, std::uint64_t& size, std::uint32_t& crc) {
    // Kept outside the callback so that its memory is used again from one decoded chunk to the
    // next.
    std::vector<std::uint8_t> expected;
    DecodeSevenZipFolder(
        fd, packed, folder,
        [&](const std::uint8_t* data, std::size_t length) {
            expected.resize(length);
            // The running size doubles as the offset into the unpacked file. It must start at 0,
            // as CheckFolders sets it, and may grow only after the chunk has been compared.
            ReadExactlyAt(unpackedFd, size, expected.data(), length, archivePath);
            // The failure names the start of the differing chunk, not the exact byte: if chunks of
            // 1000 bytes match twice and the third differs, the message says byte 2000.
            if (std::memcmp(expected.data(), data, length) != 0) {
                Fail(archivePath, "an old entry written again does not unpack to the bytes it "
                                  "had, from byte " +
                                      std::to_string(size) + " of its block on");
            }
            size += length;
            crc = UpdateCrc32(crc, data, length);
        },
        archivePath, "an old entry written again", budget);
}

// The order of the cases matters: a byte comparison wins over a decoding made while writing, and
// that wins over unpacking now. Each case leaves its result in size and crc for the one test at
// the end.
void CheckFolders(int fd, const std::string& archivePath, const SevenZipArchive& archive,
                  const std::vector<WrittenFolder>& written, const EncoderBudget& budget) {
    for (const auto& expected : written) {
        const SevenZipFolder& folder = archive.Model.Folders.at(expected.Index);
        // The cases for a single packed stream use this first one; a whole unpacking asks for all
        // the folder's places instead.
        const std::size_t pack = archive.FolderFirstPack.at(expected.Index);
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        // Used where the folder is unpacked by the general decoder, which hands out bytes but
        // returns no sum.
        const DecodedSink count = [&size, &crc](const std::uint8_t* data, std::size_t length) {
            size += length;
            crc = UpdateCrc32(crc, data, length);
        };
        if (expected.UnpackedFd >= 0) {
            CompareWithUnpacked(fd, PackedPlacesOf(archive, expected.Index), folder,
                                expected.UnpackedFd, budget, archivePath, size, crc);
        } else if (expected.Decoded) {
            CheckDecodedWhileWritten(fd, archive.PackOffsets.at(pack),
                                     archive.Model.PackStreams.at(pack).Size, *expected.Decoded,
                                     archivePath, size, crc);
        } else if (expected.Filtered && IsLzma2BehindBranchFilter(folder)) {
            // A filter record is not enough by itself: the folder read back must also have the
            // expected shape, since the function indexes its coders and sizes directly.
            SumFilteredLzma2Folder(fd, archive.PackOffsets.at(pack),
                                   archive.Model.PackStreams.at(pack).Size, folder, expected,
                                   budget, archivePath, size, crc);
        } else if (IsPlainLzma2(folder)) {
            SumLzma2Folder(fd, archive.PackOffsets.at(pack),
                           archive.Model.PackStreams.at(pack).Size, folder, expected.InputPath,
                           budget, archivePath, size, crc);
        } else {
            DecodeSevenZipFolder(fd, PackedPlacesOf(archive, expected.Index), folder, count,
                                 archivePath, "a new entry", budget);
        }
        // This test is what ties the archive to the input; the cases above mostly show that the
        // archive agrees with itself or with its records.
        if (size != expected.Size || crc != expected.Crc) {
            Fail(archivePath, "a new entry does not unpack to the bytes that were read (" +
                                  std::to_string(size) + " bytes where " +
                                  std::to_string(expected.Size) + " were read)");
        }
    }
}

} // namespace

void CheckSevenZipArchive(int fd, const std::string& archivePath, const WrittenHeader& header,
                          const std::vector<WrittenFolder>& written, const EncoderBudget& budget) {
    try {
        SevenZipArchive archive = ReadSevenZipArchive(fd, archivePath, budget);
        // The header read back must be the one written, and must mean what it
        // meant: so the copied folders and every entry's properties are as intended.
        if (archive.HeaderWasEncoded != header.Packed || archive.PlainHeader != header.Plain) {
            Fail(archivePath, "its header does not read back as it was written");
        }
        // Compared; a header of millions of entries is not held three times.
        Bytes().swap(archive.PlainHeader);
        // Equal bytes show that the file holds the right header; encoding the model again shows
        // that the reader understood it. A field lost or changed in parsing would come out as
        // different bytes.
        if (EncodeSevenZipHeader(archive.Model) != header.Plain) {
            Fail(archivePath, "its header does not read back as it was written");
        }
        // The indexes in written are those of the folders in the header as written, so they fit
        // this model once the header has been found equal.
        CheckFolders(fd, archivePath, archive, written, budget);
    } catch (const ArchiveError& failure) {
        FailTheCheck(archivePath, failure);
    }
}
