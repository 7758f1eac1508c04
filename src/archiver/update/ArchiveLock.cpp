#include "ArchiveLock.h"

#include "Failure.h"
#include "TemporaryArchive.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace {

void LockExclusively(int fd, const std::string& path) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            FailWithErrno(path, errno);
        }
    }
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

ArchiveLock::ArchiveLock(const std::string& archivePath) {
    for (;;) {
        // Non-blocking, so that a pipe that has the archive's name cannot hang the run.
        FileDescriptor archive(::open(archivePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (archive.IsOpen()) {
            if (::fstat(archive.Get(), &Info) != 0) {
                FailWithErrno(archivePath, errno);
            }
            if (!S_ISREG(Info.st_mode)) {
                Fail(archivePath, "exists and is not a file");
            }
            LockExclusively(archive.Get(), archivePath);
            struct stat now {};
            if (::stat(archivePath.c_str(), &now) == 0 && SameFile(now, Info)) {
                Archive = std::move(archive);
                Folder = FileDescriptor();
                return;
            }
            continue;
        }
        if (errno != ENOENT) {
            FailWithErrno(archivePath, errno);
        }
        if (!Folder.IsOpen()) {
            const std::string folder = FolderOf(archivePath);
            Folder = FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!Folder.IsOpen()) {
                FailWithErrno(folder, errno);
            }
            LockExclusively(Folder.Get(), folder);
            // Another run may have made the archive while this one waited.
            continue;
        }
        return;
    }
}
