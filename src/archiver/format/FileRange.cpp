/*
 * Reads parts of an archive by offset. ReadExactlyAt does the work: it repeats pread until the
 * whole request is filled, or ends the run. ReadBytesAt wraps it for a fresh buffer, and FileRange
 * for a stream that moves its own offset forward.
 */
#include "FileRange.h"

#include "Failure.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

void ReadExactlyAt(int fd, std::uint64_t offset, void* buffer, std::size_t size,
                   const std::string& archivePath) {
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0) {
            // A signal came before any byte was read, so the same read is tried again.
            if (errno == EINTR) {
                continue;
            }
            FailWithErrno(archivePath, errno);
        }
        if (got == 0) {
            Fail(archivePath, "truncated archive");
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
}

Bytes ReadBytesAt(int fd, std::uint64_t offset, std::size_t size, const std::string& archivePath) {
    Bytes bytes(size);
    ReadExactlyAt(fd, offset, bytes.data(), size, archivePath);
    return bytes;
}

std::uint64_t FileSizeOf(int fd, const std::string& archivePath) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        FailWithErrno(archivePath, errno);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::size_t FileRange::Read(char* buffer, std::size_t size) {
    // With 10 bytes remaining, a request for 64 reads 10 and the next one returns 0, which marks
    // the end.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, Remaining));
    ReadExactlyAt(Fd, Offset, buffer, wanted, ArchivePath);
    Offset += wanted;
    Remaining -= wanted;
    return wanted;
}
