/*
 * Writes zip or 7z archives through libarchive to a descriptor that is already open. The
 * constructor sets up the format and its compression and opens the output; Add then writes one
 * entry at a time, header before content, and Finish closes the archive. The calls share one
 * libarchive handle, and a failure reported by it ends the run through FailArchive.
 */
#include "ArchiveError.h"
#include "ArchiveWriter.h"
#include "Libarchive.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t BlockSize = 1 << 16;

// Takes the reason from the handle, so it must run before the handle is freed. If libarchive set
// no text, the system's text for the error number stands in. Running out of memory gets its own
// exit code.
[[noreturn]] void FailArchive(struct archive* handle, const std::string& file) {
    const int error = Libarchive().archive_errno(handle);
    const char* text = Libarchive().archive_error_string(handle);
    Fail(file, text ? text : std::strerror(error),
         error == ENOMEM ? ExitOutOfMemory : ExitFatalError);
}

// Builds libarchive's option string, where each option is prefixed with the format it belongs to.
// Ppmd at level 7 in a 7z archive gives "7zip:compression=ppmd,7zip:compression-level=7"; at level
// 0 it gives just "7zip:compression=store".
std::string CompressionSettings(const ArchiverOptions& options) {
    const bool store = options.Level == 0 || options.Compression == Method::Copy;
    if (options.Type == ArchiveType::Zip) {
        // The zip writer applies options in order, and a level after "store"
        // turns Deflate back on.
        return store ? "zip:compression=store"
                     : "zip:compression=deflate,zip:compression-level=" +
                           std::to_string(options.Level);
    }
    const char* name = "store";
    // Storing is treated as Copy, whatever method was named, so the name stays "store".
    switch (store ? Method::Copy : options.Compression) {
    case Method::Lzma:
        name = "lzma1";
        break;
    case Method::Lzma2:
        name = "lzma2";
        break;
    case Method::Ppmd:
        name = "ppmd";
        break;
    case Method::Bzip2:
        name = "bzip2";
        break;
    case Method::Deflate:
        name = "deflate";
        break;
    case Method::Copy:
        break;
    }
    std::string settings = std::string("7zip:compression=") + name;
    if (!store) {
        settings += ",7zip:compression-level=" + std::to_string(options.Level);
    }
    return settings;
}

class LibarchiveWriter final : public ArchiveWriter {
public:
    LibarchiveWriter(const ArchiverOptions& options, int fd, std::string archivePath)
        : Handle(Libarchive().archive_write_new()), Archive(std::move(archivePath)) {
        if (options.Type == ArchiveType::Zip) {
            Libarchive().archive_write_set_format_zip(Handle);
        } else {
            Libarchive().archive_write_set_format_7zip(Handle);
        }
        // No filter is wrapped around the archive, since both formats compress inside.
        Libarchive().archive_write_add_filter_none(Handle);
        // A last block of 1 byte means no padding is added after the archive's end.
        Libarchive().archive_write_set_bytes_in_last_block(Handle, 1);
        // The format must be set by now, because the options are addressed to it by name.
        if (Libarchive().archive_write_set_options(Handle, CompressionSettings(options).c_str()) !=
            ARCHIVE_OK) {
            FailArchive(Handle, "options");
        }
        if (Libarchive().archive_write_open_fd(Handle, fd) != ARCHIVE_OK) {
            FailArchive(Handle, Archive);
        }
    }
    // Freeing also closes an archive that is still open, but a failure there goes unnoticed; only
    // Finish reports it.
    ~LibarchiveWriter() override { Libarchive().archive_write_free(Handle); }

    void Add(const EntryInfo& info, ByteSource& content) override {
        archive_entry* entry = Libarchive().archive_entry_new();
        Libarchive().archive_entry_copy_pathname(entry, info.Name.c_str());
        Libarchive().archive_entry_set_size(entry, static_cast<la_int64_t>(info.Size));
        Libarchive().archive_entry_set_mode(entry, info.Mode);
        Libarchive().archive_entry_set_mtime(entry, info.Modified.tv_sec, info.Modified.tv_nsec);
        // The status is kept so that the entry can be freed before a failure throws. A mere
        // warning from libarchive is not ARCHIVE_OK either, and also ends the run.
        const int status = Libarchive().archive_write_header(Handle, entry);
        Libarchive().archive_entry_free(entry);
        if (status != ARCHIVE_OK) {
            FailArchive(Handle, Archive);
        }
        std::vector<char> block(BlockSize);
        // A read of 0 bytes ends the content, so an empty file gets a header and no data.
        while (const std::size_t got = content.Read(block.data(), block.size())) {
            if (Libarchive().archive_write_data(Handle, block.data(), got) < 0) {
                FailArchive(Handle, Archive);
            }
        }
    }

    void Finish() override {
        // Both formats keep their directory at the end, and closing writes it: without this call's
        // success the archive is not complete.
        if (Libarchive().archive_write_close(Handle) != ARCHIVE_OK) {
            FailArchive(Handle, Archive);
        }
    }

private:
    struct archive* Handle;
    std::string Archive;
};

} // namespace

std::unique_ptr<ArchiveWriter> MakeLibarchiveWriter(const ArchiverOptions& options, int fd,
                                                    const std::string& archivePath) {
    return std::make_unique<LibarchiveWriter>(options, fd, archivePath);
}
