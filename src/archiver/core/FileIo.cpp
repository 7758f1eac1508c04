#include "FileIo.h"

#include "Failure.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

void ReadExactlyAt(int fd, std::uint64_t offset, void* buffer, std::size_t size,
                   const std::string& file) {
    auto* bytes = static_cast<char*>(buffer);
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

Bytes ReadBytesAt(int fd, std::uint64_t offset, std::size_t size, const std::string& file) {
    Bytes bytes(size);
    ReadExactlyAt(fd, offset, bytes.data(), size, file);
    return bytes;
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

std::size_t FileRange::Read(char* buffer, std::size_t size) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, Remaining));
    ReadExactlyAt(Fd, Offset, buffer, wanted, File);
    Offset += wanted;
    Remaining -= wanted;
    return wanted;
}
