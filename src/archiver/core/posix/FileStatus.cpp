/*
 * Answers questions about files from stat, fstat and access: the lookups by path return an errno
 * value, 0 for success, while the one on an open descriptor ends in FailWithErrno.
 */
#include "FileStatus.h"

#include "Failure.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileStatus FromStat(const struct stat& info) {
    FileStatus status;
    status.Identity = {static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
    status.Mode = info.st_mode;
    status.Size = static_cast<std::uint64_t>(info.st_size);
    status.Modified = info.st_mtim;
    return status;
}

int AccessError(const std::string& path, int how) {
    return ::access(path.c_str(), how) == 0 ? 0 : errno;
}

} // namespace

int StatusOfPath(const std::string& path, FileStatus& status) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno;
    }
    status = FromStat(info);
    return 0;
}

FileStatus StatusOfFile(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        FailWithErrno(path, errno);
    }
    return FromStat(info);
}

int CheckReadable(const std::string& path) {
    return AccessError(path, R_OK);
}

int CheckWritable(const std::string& path) {
    return AccessError(path, W_OK);
}

mode_t NewFileMode() {
    // The mask can be read only by setting another, so the second call puts the old one back. With
    // a mask of 022 the result is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}
