#include "TemporaryArchive.h"

#include "Failure.h"
#include "InterruptCleanup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>

namespace {

// Short and independent of the archive's name, so that any name that fits
// the file system can be an archive's.
constexpr const char* HiddenPrefix = ".varnel-";
constexpr const char* HiddenSuffix = ".tmp";

bool UnnamedFilesUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

} // namespace

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

std::string TemporaryArchive::UniqueHiddenName() const {
    static std::mt19937_64 random{std::random_device{}()};
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
    return Folder + "/" + HiddenPrefix + digits + HiddenSuffix;
}

int TemporaryArchive::LinkTo(const std::string& name) const {
    const std::string self = "/proc/self/fd/" + std::to_string(File.Get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    const int error = errno;
    // Without /proc, the descriptor itself can be linked where that is allowed.
    if (error == ENOENT && ::linkat(File.Get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    return error;
}

void TemporaryArchive::GiveHiddenName() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = UniqueHiddenName();
        RemoveOnInterrupt(name);
        const int error = LinkTo(name);
        if (error == 0) {
            NamedPath = name;
            return;
        }
        ForgetOnInterrupt();
        if (error != EEXIST) {
            FailWithErrno(ArchivePath, error);
        }
    }
    Fail(ArchivePath, "no free temporary name in its folder");
}

void TemporaryArchive::Sync() {
    if (::fsync(File.Get()) != 0) {
        FailWithErrno(ArchivePath, errno);
    }
}

void TemporaryArchive::MoveIntoPlace(bool replacing) {
    if (replacing) {
        // An unnamed file can only be given a name that is free; the rename
        // then puts it over the old archive in one step.
        if (NamedPath.empty()) {
            GiveHiddenName();
        }
        if (::rename(NamedPath.c_str(), ArchivePath.c_str()) != 0) {
            FailWithErrno(ArchivePath, errno);
        }
    } else {
        // A link, unlike a rename, never takes the place of a file that is
        // there: one that appeared meanwhile is left alone.
        const int error = NamedPath.empty()
                              ? LinkTo(ArchivePath)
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
