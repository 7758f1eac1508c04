#pragma once

#include "ArchiverOptions.h"
#include "ByteSource.h"
#include "Libarchive.h"

#include <optional>
#include <string>

// The entries of an existing archive, read and decoded by libarchive one
// after another. Failures name the archive.
class LibarchiveArchiveReader {
public:
    LibarchiveArchiveReader(const std::string& archivePath, ArchiveType type);

    // The next entry that has a name, or nothing at the end of the archive.
    std::optional<EntryInfo> Next();
    // The content of the entry Next gave last.
    ByteSource& Content() { return Source; }

private:
    class EntryContent final : public ByteSource {
    public:
        explicit EntryContent(LibarchiveArchiveReader& owner) : Owner(owner) {}
        std::size_t Read(char* buffer, std::size_t size) override;

    private:
        LibarchiveArchiveReader& Owner;
    };

    std::string ArchivePath;
    LibarchiveReader Handle;
    EntryContent Source{*this};
};
