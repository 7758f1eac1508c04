#include "FileRange.h"

#include "Failure.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

std::size_t FileRange::Read(char* buffer, std::size_t size) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, Left));
    if (wanted == 0) {
        return 0;
    }
    for (;;) {
        const ssize_t got = ::pread(Fd, buffer, wanted, static_cast<off_t>(Offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            FailWithErrno(Path, errno);
        }
        if (got == 0) {
            Fail(Path, "truncated archive");
        }
        Offset += static_cast<std::uint64_t>(got);
        Left -= static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
}

void ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t size, const std::string& path) {
    FileRange range(fd, offset, size, path);
    if (range.ReadFully(static_cast<char*>(buffer), size) != size) {
        Fail(path, "truncated archive");
    }
}
