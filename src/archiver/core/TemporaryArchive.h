#pragma once

#include "FileDescriptor.h"

#include <string>
#include <sys/types.h>

// The new archive while it is being written: a hidden file beside the
// archive it will become, removed again unless it was kept.
class TemporaryArchive {
public:
    // Fails, naming the folder, when nothing can be created there.
    TemporaryArchive(const std::string& archivePath, mode_t mode);
    ~TemporaryArchive();
    TemporaryArchive(const TemporaryArchive&) = delete;
    TemporaryArchive& operator=(const TemporaryArchive&) = delete;

    int Fd() const { return File.Get(); }
    const std::string& Path() const { return TemporaryPath; }
    // Flushes the file to the disk and closes it; failures name the archive.
    void SyncAndClose();
    // From now on the file is the archive's business, not this object's.
    void Keep() { Kept = true; }

private:
    std::string ArchivePath;
    std::string TemporaryPath;
    FileDescriptor File;
    bool Kept = false;
};

// The folder a path names a file in ("." for a bare name).
std::string FolderOf(const std::string& path);
// The last component of a path.
std::string FileNameOf(const std::string& path);
