/*
 * Runs PPMd data through libarchive by way of scratch 7z archives, in both directions. To encode,
 * the content becomes the only entry of such an archive, while its size and CRC are gathered on
 * the way. To decode, a packed stream is wrapped in a newly built 7z frame (signature header,
 * packed bytes, header), which DecodeFirstEntryWithLibarchive then reads from the start. The
 * scratch files are held by descriptors, and errors are reported against the real archive.
 */
#include "LibarchivePpmd.h"

#include "Crc32.h"
#include "Failure.h"
#include "FileIo.h"
#include "Libarchive.h"
#include "OutputFile.h"
#include "SevenZipHeader.h"
#include "TemporaryArchive.h"
#include "UnnamedTemporaryFile.h"

#include <cerrno>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t BlockSize = 1 << 16;

void Rewind(int fd, const std::string& archivePath) {
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        FailWithErrno(archivePath, errno);
    }
}

} // namespace

FileDescriptor EncodePpmdAside(ByteSource& content, std::uint64_t size, int level,
                               const std::string& folder, const std::string& archivePath,
                               PpmdInput& input) {
    FileDescriptor side = UnnamedTemporaryFile(folder, archivePath);
    {
        // Writer and entry live only in this block, so both are freed before the descriptor is
        // returned.
        const LibarchiveWriterHandle writer(Libarchive().archive_write_new());
        const LibarchiveEntry entry(Libarchive().archive_entry_new());
        if (!writer || !entry) {
            throw std::bad_alloc();
        }
        struct archive* handle = writer.get();
        const std::string options =
            "7zip:compression=ppmd,7zip:compression-level=" + std::to_string(level);
        Libarchive().archive_write_set_format_7zip(handle);
        Libarchive().archive_write_add_filter_none(handle);
        // A last block of 1 byte means no padding, so the file ends where the archive does.
        Libarchive().archive_write_set_bytes_in_last_block(handle, 1);
        if (Libarchive().archive_write_set_options(handle, options.c_str()) != ARCHIVE_OK ||
            Libarchive().archive_write_open_fd(handle, side.Get()) != ARCHIVE_OK) {
            FailFromLibarchive(handle, archivePath);
        }
        Libarchive().archive_entry_copy_pathname(entry.get(), "content");
        // A regular file with rw-r--r-- permissions.
        Libarchive().archive_entry_set_mode(entry.get(), 0100644);
        Libarchive().archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
        if (Libarchive().archive_write_header(handle, entry.get()) != ARCHIVE_OK) {
            FailFromLibarchive(handle, archivePath);
        }
        std::vector<char> block(BlockSize);
        while (const std::size_t got = content.Read(block.data(), block.size())) {
            // Counted from the bytes really read, since the size given beforehand is only an
            // expectation. Both fields add to what they hold, so input has to come in zeroed.
            input.Crc = UpdateCrc32(input.Crc, block.data(), got);
            input.Size += got;
            if (Libarchive().archive_write_data(handle, block.data(), got) < 0) {
                FailFromLibarchive(handle, archivePath);
            }
        }
        // Closing writes the 7z header. It is done here because the deleter would drop a failure.
        if (Libarchive().archive_write_close(handle) != ARCHIVE_OK) {
            FailFromLibarchive(handle, archivePath);
        }
    }
    return side;
}

void DecodeFirstEntryWithLibarchive(int fd, const DecodedSink& sink,
                                    const std::string& archivePath) {
    // libarchive reads from the file position, which earlier writing may have left at the end.
    Rewind(fd, archivePath);
    const LibarchiveReader reader(Libarchive().archive_read_new());
    if (!reader) {
        throw std::bad_alloc();
    }
    struct archive* handle = reader.get();
    Libarchive().archive_read_support_format_7zip(handle);
    Libarchive().archive_read_support_filter_none(handle);
    archive_entry* entry = nullptr;
    if (Libarchive().archive_read_open_fd(handle, fd, BlockSize) != ARCHIVE_OK ||
        Libarchive().archive_read_next_header(handle, &entry) != ARCHIVE_OK) {
        FailFromLibarchive(handle, archivePath);
    }
    std::vector<std::uint8_t> block(BlockSize);
    for (;;) {
        const la_ssize_t got = Libarchive().archive_read_data(handle, block.data(), block.size());
        if (got < 0) {
            FailFromLibarchive(handle, archivePath);
        }
        // Zero marks the end of this entry; later entries are not read.
        if (got == 0) {
            return;
        }
        sink(block.data(), static_cast<std::size_t>(got));
    }
}

void DecodePpmdFolder(int fd, std::uint64_t packOffset, std::uint64_t packSize,
                      const SevenZipFolder& folder, const DecodedSink& sink,
                      const std::string& archivePath) {
    const FileDescriptor scratch = UnnamedTemporaryFile(FolderOf(archivePath), archivePath);
    {
        OutputFile out(scratch.Get(), archivePath);
        // Holds the place of the signature header, which needs the size and CRC of a header that
        // is encoded only after the packed bytes.
        out.Write(Bytes(SevenZipSignatureHeaderSize, 0));
        FileRange packed(fd, packOffset, packSize, archivePath);
        std::vector<char> block(1 << 20);
        while (const std::size_t got = packed.Read(block.data(), block.size())) {
            out.Write(block.data(), got);
        }
        SevenZipHeaderModel model;
        model.PackStreams = {{packSize, std::nullopt}};
        model.Folders = {folder};
        // The whole folder is declared as one stream, because only the first entry is decoded:
        // files of 3 and 4 bytes come out as 7 bytes in a row. Splitting them is left to the sink.
        model.Folders[0].SubstreamSizes = {folder.UnpackSize()};
        // No CRC is declared for the joined stream, so libarchive has none to compare.
        model.Folders[0].SubstreamCrcs = {std::nullopt};
        SevenZipEntry entry;
        entry.Name = {'x'};
        entry.HasStream = true;
        model.Entries = {entry};
        const Bytes header = EncodeSevenZipHeader(model);
        out.Write(header);
        out.Flush();
        // The header's offset counts from the end of the signature header. The packed stream
        // starts right there, so the offset equals packSize.
        const Bytes signature = EncodeSignatureHeader(packSize, header.size(), Crc32Of(header));
        out.WriteAt(0, signature.data(), signature.size());
    }
    // Read only after the block above has ended and its OutputFile is gone.
    DecodeFirstEntryWithLibarchive(scratch.Get(), sink, archivePath);
}
