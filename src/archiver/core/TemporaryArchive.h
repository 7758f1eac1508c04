#pragma once

#include "FileDescriptor.h"
#include "PathNames.h"

#include <string>
#include <sys/types.h>

// The new archive while it is being written. Where the file system allows
// (Linux), it is an unnamed file in the archive's folder that gets a name
// only when complete, so that nothing is left behind however the run ends.
// Elsewhere, and on Windows, it is a short hidden name in that folder,
// removed unless it was given the archive's name, and removed when the run
// is interrupted too (SIGTERM, SIGINT, SIGHUP; Ctrl+C, Ctrl+Break, a closed
// console). On Windows the system deletes it when the process ends however
// it ends, and a run removes those that no live run holds.
class TemporaryArchive {
public:
    // Fails, naming the folder, when nothing can be created there.
    TemporaryArchive(const std::string& archivePath, mode_t mode);
    ~TemporaryArchive();
    TemporaryArchive(const TemporaryArchive&) = delete;
    TemporaryArchive& operator=(const TemporaryArchive&) = delete;

    int Fd() const { return File.Get(); }
    // Flushes the file to the disk; failures name the archive.
    void Sync();
    // Gives the file the archive's name: over the old archive when
    // replacing, else only if the name is still free. Then closes it.
    void MoveIntoPlace(bool replacing);

private:
    std::string UniqueHiddenName() const;

    std::string ArchivePath;
    std::string Folder;
    std::string NamedPath; // empty while the file has no name
    FileDescriptor File;
    bool Placed = false;
};
