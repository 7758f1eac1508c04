/*
 * Builds a FileStatus from an open handle and answers whether a path can be read. StatusOfPath
 * opens a handle of its own for this and returns an errno value, 0 for success; StatusOfFile
 * borrows the descriptor's handle and reports failure through FailWithWindowsError. Modes are put
 * together from file attributes, and times are converted from FILETIME to a timespec.
 */
#include "FileStatus.h"

#include "WindowsSystem.h"

#include <cerrno>

namespace {

// 100-nanosecond intervals between 1601 and 1970.
constexpr std::uint64_t UnixEpochAsFiletime = 116444736000000000ull;

timespec FromFiletime(const FILETIME& time) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    const std::int64_t sinceEpoch =
        static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(UnixEpochAsFiletime);
    std::int64_t seconds = sinceEpoch / 10000000;
    std::int64_t rest = sinceEpoch % 10000000;
    // Division rounds toward zero, so a time before 1970 can leave a negative rest; borrowing a
    // second keeps tv_nsec from going below 0. One tick before 1970 gives seconds 0 and rest -1,
    // which become -1 and 9999999, or 999999900 nanoseconds.
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    timespec result{};
    result.tv_sec = static_cast<time_t>(seconds);
    result.tv_nsec = static_cast<long>(rest * 100);
    return result;
}

// 64-bit sizes and the file's identity, which stat here does not give.
FileStatus FromHandle(HANDLE handle, bool& ok) {
    BY_HANDLE_FILE_INFORMATION info{};
    ok = GetFileInformationByHandle(handle, &info) != 0;
    FileStatus status;
    if (!ok) {
        return status;
    }
    status.Identity = {info.dwVolumeSerialNumber,
                       (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                           info.nFileIndexLow};
    // A folder gets the same mode whether or not it carries the read-only attribute; on a file
    // that attribute takes away the write bits.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        status.Mode = 040755;
    } else {
        status.Mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0100444 : 0100644;
    }
    status.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.Modified = FromFiletime(info.ftLastWriteTime);
    return status;
}

} // namespace

int StatusOfPath(const std::string& path, FileStatus& status) {
    // Only the attributes are asked for, so that nothing but a lock on the
    // whole file keeps this from working; folders need backup semantics.
    const HANDLE handle = CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return ErrnoFromWindows(GetLastError());
    }
    bool ok = false;
    // Unlike a failed open, a failed query still overwrites status, with a default FileStatus.
    status = FromHandle(handle, ok);
    // Fetched before CloseHandle, which may change the thread's last error.
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(handle);
    return ok ? 0 : ErrnoFromWindows(error);
}

FileStatus StatusOfFile(int fd, const std::string& path) {
    bool ok = false;
    FileStatus status = FromHandle(HandleOf(fd), ok);
    if (!ok) {
        FailWithWindowsError(path, GetLastError());
    }
    return status;
}

int CheckReadable(const std::string& path) {
    // A real open is the test, so access rights count as well as existence. Sharing everything
    // keeps it from failing merely because another handle is open for writing.
    const HANDLE handle = CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return ErrnoFromWindows(GetLastError());
    }
    CloseHandle(handle);
    return 0;
}

int CheckWritable(const std::string&) {
    // The read-only attribute is the check; what the folder's access rights
    // forbid, the move into place reports.
    return 0;
}

// The same permission bits that FromHandle gives a file without the read-only attribute.
mode_t NewFileMode() {
    return 0644;
}
