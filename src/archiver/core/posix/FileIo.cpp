/*
 * Does the file reads, writes and flushes with POSIX calls. The offset functions use pread and
 * pwrite, which leave the descriptor's position alone, while ReadSome moves it. Calls that a
 * signal interrupts in the read and write loops are repeated, and other errors there throw through
 * FailWithErrno.
 */
#include "FileIo.h"

#include "Failure.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void ReadExactlyAt(int fd, std::uint64_t offset, void* buffer, std::size_t size,
                   const std::string& file) {
    auto* bytes = static_cast<char*>(buffer);
    // The kernel may return fewer bytes than asked, so each pass moves the pointer, size and
    // offset on together. A size of 0 succeeds without a call.
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            FailWithErrno(file, errno);
        }
        if (got == 0) {
            Fail(file, "truncated archive");
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
}

void WriteAt(int fd, std::uint64_t offset, const void* data, std::size_t size,
             const std::string& file) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            FailWithErrno(file, errno);
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
}

// Returns after one successful read, even a short one; callers that need a full buffer must loop,
// as ReadFully does.
std::size_t ReadSome(int fd, void* buffer, std::size_t size, const std::string& file) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            FailWithErrno(file, errno);
        }
    }
}

std::uint64_t FileSizeOf(int fd, const std::string& file) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        FailWithErrno(file, errno);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

void FlushToDisk(int fd, const std::string& file) {
    if (::fsync(fd) != 0) {
        FailWithErrno(file, errno);
    }
}

// On POSIX a new or renamed entry is sure to survive a crash only once its folder is synced too.
void FlushFolder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
