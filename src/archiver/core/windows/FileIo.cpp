/*
 * Reads, writes, measures and flushes files through the Windows handles behind the descriptors
 * that callers hold. The positioned calls carry their offset in an OVERLAPPED and loop until the
 * whole size is moved, while ReadSome makes a single call at the file's current position. Errors
 * are reported under the file name passed in.
 */
#include "FileIo.h"

#include "Failure.h"
#include "WindowsSystem.h"

#include <algorithm>

namespace {

// ReadFile and WriteFile take at most 4 GiB - 1 at a time.
constexpr std::size_t LargestTransfer = 1u << 30;

// Splits the offset into two 32-bit halves: 5 GiB (0x140000000) becomes Offset 0x40000000 and
// OffsetHigh 1.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

} // namespace

void ReadExactlyAt(int fd, std::uint64_t offset, void* buffer, std::size_t size,
                   const std::string& file) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
        OVERLAPPED where = At(offset);
        DWORD got = 0;
        const auto ask = static_cast<DWORD>(std::min(size, LargestTransfer));
        if (!ReadFile(HandleOf(fd), bytes, ask, &got, &where)) {
            const DWORD error = GetLastError();
            // With an offset given, reading at the end of the file is reported as an error. It is
            // let through here with got still 0, so that the check below reports a truncated
            // archive.
            if (error != ERROR_HANDLE_EOF) {
                FailWithWindowsError(file, error);
            }
        }
        if (got == 0) {
            Fail(file, "truncated archive");
        }
        bytes += got;
        size -= got;
        offset += got;
    }
}

void WriteAt(int fd, std::uint64_t offset, const void* data, std::size_t size,
             const std::string& file) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        OVERLAPPED where = At(offset);
        DWORD done = 0;
        const auto ask = static_cast<DWORD>(std::min(size, LargestTransfer));
        if (!WriteFile(HandleOf(fd), bytes, ask, &done, &where)) {
            FailWithWindowsError(file, GetLastError());
        }
        bytes += done;
        size -= done;
        offset += done;
    }
}

// May return fewer bytes than asked for; 0 for a nonzero size means the end of the input.
std::size_t ReadSome(int fd, void* buffer, std::size_t size, const std::string& file) {
    DWORD got = 0;
    const auto ask = static_cast<DWORD>(std::min(size, LargestTransfer));
    if (!ReadFile(HandleOf(fd), buffer, ask, &got, nullptr)) {
        const DWORD error = GetLastError();
        // A pipe whose writing end has closed gives ERROR_BROKEN_PIPE, which is how piped input
        // ends.
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
            return 0;
        }
        FailWithWindowsError(file, error);
    }
    return got;
}

std::uint64_t FileSizeOf(int fd, const std::string& file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(HandleOf(fd), &size)) {
        FailWithWindowsError(file, GetLastError());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

void FlushToDisk(int fd, const std::string& file) {
    if (!FlushFileBuffers(HandleOf(fd))) {
        FailWithWindowsError(file, GetLastError());
    }
}

void FlushFolder(const std::string&) {
    // The move into place is written through (MOVEFILE_WRITE_THROUGH).
}
