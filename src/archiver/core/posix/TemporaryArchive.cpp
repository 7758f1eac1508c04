#include "TemporaryArchive.h"

#include "Failure.h"
#include "FileIo.h"
#include "InterruptCleanup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool UnnamedFilesUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

// 0, or why the open file could not be given that name.
int LinkTo(int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    const int error = errno;
    // Without /proc, the descriptor itself can be linked where that is allowed.
    if (error == ENOENT && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    return error;
}

} // namespace

TemporaryArchive::TemporaryArchive(const std::string& archivePath, mode_t mode)
    : ArchivePath(archivePath), Folder(FolderOf(archivePath)) {
    File = FileDescriptor(::open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (File.IsOpen()) {
        // The umask applies at creation; the mode asked for is the old archive's.
        ::fchmod(File.Get(), mode);
        return;
    }
    if (!UnnamedFilesUnsupported(errno)) {
        Fail(Folder, std::string("cannot write here: ") + std::strerror(errno));
    }
    for (int attempt = 0; attempt < 100 && !File.IsOpen(); ++attempt) {
        NamedPath = UniqueHiddenName();
        RemoveOnInterrupt(NamedPath);
        File =
            FileDescriptor(::open(NamedPath.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode));
        if (!File.IsOpen() && errno != EEXIST) {
            ForgetOnInterrupt();
            Fail(Folder, std::string("cannot write here: ") + std::strerror(errno));
        }
    }
    if (!File.IsOpen()) {
        ForgetOnInterrupt();
        Fail(Folder, "cannot write here: no free temporary name");
    }
    ::fchmod(File.Get(), mode);
}

TemporaryArchive::~TemporaryArchive() {
    if (!NamedPath.empty() && !Placed) {
        ::unlink(NamedPath.c_str());
    }
    ForgetOnInterrupt();
}

void TemporaryArchive::Sync() {
    FlushToDisk(File.Get(), ArchivePath);
}

void TemporaryArchive::MoveIntoPlace(bool replacing) {
    if (replacing) {
        // An unnamed file can only be given a name that is free; the rename
        // then puts it over the old archive in one step.
        for (int attempt = 0; attempt < 100 && NamedPath.empty(); ++attempt) {
            const std::string name = UniqueHiddenName();
            RemoveOnInterrupt(name);
            const int error = LinkTo(File.Get(), name);
            if (error == 0) {
                NamedPath = name;
            } else {
                ForgetOnInterrupt();
                if (error != EEXIST) {
                    FailWithErrno(ArchivePath, error);
                }
            }
        }
        if (NamedPath.empty()) {
            Fail(ArchivePath, "no free temporary name in its folder");
        }
        if (::rename(NamedPath.c_str(), ArchivePath.c_str()) != 0) {
            FailWithErrno(ArchivePath, errno);
        }
    } else {
        // A link, unlike a rename, never takes the place of a file that is
        // there: one that appeared meanwhile is left alone.
        const int error = NamedPath.empty()
                              ? LinkTo(File.Get(), ArchivePath)
                              : (::link(NamedPath.c_str(), ArchivePath.c_str()) == 0 ? 0 : errno);
        if (error == EEXIST) {
            Fail(ArchivePath, "appeared while it was being written; it was left as it is");
        }
        if (error != 0) {
            FailWithErrno(ArchivePath, error);
        }
        if (!NamedPath.empty()) {
            ::unlink(NamedPath.c_str());
        }
    }
    Placed = true;
    ForgetOnInterrupt();
    if (::close(File.Release()) != 0) {
        FailWithErrno(ArchivePath, errno);
    }
}
