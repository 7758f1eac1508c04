#include "ArchiveLock.h"

#include "Failure.h"
#include "OpenFile.h"
#include "PathNames.h"

#include <cerrno>

ArchiveLock::ArchiveLock(const std::string& archivePath) {
    if (!OpenFileCanBeReplaced()) {
        Name = std::make_unique<NameLock>(archivePath);
    }
    for (;;) {
        // Never waits, so that a pipe that has the archive's name cannot hang the run.
        int error = 0;
        FileDescriptor archive = OpenForReading(archivePath, error);
        if (archive.IsOpen()) {
            Info = StatusOfFile(archive.Get(), archivePath);
            if (!Info.IsRegular()) {
                Fail(archivePath, "exists and is not a file");
            }
            LockExclusively(archive.Get(), archivePath);
            FileStatus now;
            if (StatusOfPath(archivePath, now) == 0 && now.Identity == Info.Identity) {
                Archive = std::move(archive);
                Existed = true;
                Folder.reset();
                return;
            }
            continue;
        }
        if (error != ENOENT) {
            FailWithErrno(archivePath, error);
        }
        // The archive's name lock covers a new archive too.
        if (Name) {
            return;
        }
        if (!Folder) {
            Folder = std::make_unique<NameLock>(FolderOf(archivePath));
            // Another run may have made the archive while this one waited.
            continue;
        }
        return;
    }
}

void ArchiveLock::ReadyForReplacing() {
    if (!OpenFileCanBeReplaced()) {
        Archive = FileDescriptor();
    }
}
