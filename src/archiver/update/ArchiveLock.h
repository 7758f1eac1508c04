#pragma once

#include "FileDescriptor.h"
#include "FileLock.h"
#include "FileStatus.h"

#include <memory>
#include <string>

// One writer per archive. Held for the whole run: on the archive itself when
// there is one (and taken again if, by the time the lock was granted, another
// run had already put a new archive at that name), else on the archive's
// folder until the new archive has its name. Where an open file cannot be
// replaced (Windows), the archive's name is locked for the whole run as
// well, and the old archive is closed before the new one takes its place.
// A second run that wants the same archive waits, then reads what the first
// one left.
class ArchiveLock {
public:
    explicit ArchiveLock(const std::string& archivePath);

    bool ArchiveExists() const { return Existed; }
    // The old archive, open for reading, when it exists.
    int ArchiveFd() const { return Archive.Get(); }
    const FileStatus& ArchiveInfo() const { return Info; }
    // Closes the old archive where that must come before replacing it; the
    // lock on the name still keeps other runs out.
    void ReadyForReplacing();

private:
    std::unique_ptr<NameLock> Name;
    FileDescriptor Archive;
    std::unique_ptr<NameLock> Folder;
    FileStatus Info;
    bool Existed = false;
};
