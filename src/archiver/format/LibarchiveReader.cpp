/*
 * Reads a zip or 7z archive from front to back through one libarchive handle. The constructor
 * opens it for just the expected format, Next moves to the following entry and describes it, and
 * EntryContent reads that entry's bytes. All of them share the handle's position, so content has
 * to be read before Next is called again.
 */
#include "LibarchiveReader.h"

#include "Failure.h"

#include <new>

namespace {

constexpr std::size_t ReadBlockSize = 1 << 16;

} // namespace

LibarchiveArchiveReader::LibarchiveArchiveReader(const std::string& archivePath, ArchiveType type)
    : ArchivePath(archivePath), Handle(Libarchive().archive_read_new()) {
    if (!Handle) {
        throw std::bad_alloc();
    }
    // Only the expected format is enabled, so an archive of the other kind fails to open.
    if (type == ArchiveType::Zip) {
        Libarchive().archive_read_support_format_zip(Handle.get());
    } else {
        Libarchive().archive_read_support_format_7zip(Handle.get());
    }
    Libarchive().archive_read_support_filter_none(Handle.get());
    if (Libarchive().archive_read_open_filename(Handle.get(), archivePath.c_str(), ReadBlockSize) !=
        ARCHIVE_OK) {
        Fail(archivePath,
             std::string("exists and is not a readable ") + TypeName(type) + " archive");
    }
}

std::optional<EntryInfo> LibarchiveArchiveReader::Next() {
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = Libarchive().archive_read_next_header(Handle.get(), &entry);
        if (status == ARCHIVE_EOF) {
            return std::nullopt;
        }
        // A warning still comes with a usable entry; anything worse ends the run.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            FailFromLibarchive(Handle.get(), ArchivePath);
        }
        const char* name = Libarchive().archive_entry_pathname_utf8(entry);
        // The UTF-8 form is missing when the name cannot be converted; the name as libarchive
        // holds it is used then.
        if (name == nullptr) {
            name = Libarchive().archive_entry_pathname(entry);
        }
        // An entry with no name at all is passed over.
        if (name == nullptr) {
            continue;
        }
        EntryInfo info;
        info.Name = name;
        // Zero stands for both an empty entry and an unknown size, and SizeKnown tells them apart.
        info.SizeKnown = Libarchive().archive_entry_size_is_set(entry) != 0;
        info.Size =
            info.SizeKnown ? static_cast<std::uint64_t>(Libarchive().archive_entry_size(entry)) : 0;
        info.Mode = Libarchive().archive_entry_mode(entry);
        // Without a stored mode the entry counts as a regular file with rw-r--r-- permissions.
        if (info.Mode == 0) {
            info.Mode = 0100644;
        }
        info.Modified = {Libarchive().archive_entry_mtime(entry),
                         Libarchive().archive_entry_mtime_nsec(entry)};
        return info;
    }
}

std::size_t LibarchiveArchiveReader::EntryContent::Read(char* buffer, std::size_t size) {
    const la_ssize_t got = Libarchive().archive_read_data(Owner.Handle.get(), buffer, size);
    // Checked before the cast, which would turn -1 into a huge size. Zero means the entry has
    // ended.
    if (got < 0) {
        FailFromLibarchive(Owner.Handle.get(), Owner.ArchivePath);
    }
    return static_cast<std::size_t>(got);
}
