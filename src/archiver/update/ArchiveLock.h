#pragma once

#include "FileDescriptor.h"

#include <string>
#include <sys/stat.h>

// One writer per archive. Held for the whole run: on the archive itself when
// there is one (and taken again if, by the time the lock was granted, another
// run had already put a new archive at that name), else on the archive's
// folder until the new archive has its name. A second run that wants the
// same archive waits, then reads what the first one left.
class ArchiveLock {
public:
    explicit ArchiveLock(const std::string& archivePath);

    bool ArchiveExists() const { return Archive.IsOpen(); }
    // The old archive, open for reading, when it exists.
    int ArchiveFd() const { return Archive.Get(); }
    const struct stat& ArchiveInfo() const { return Info; }

private:
    FileDescriptor Archive;
    FileDescriptor Folder;
    struct stat Info {};
};
