/*
 * Converts between the UTF-8 and descriptors used by callers and the UTF-16 and handles of
 * Windows. SystemPath joins both text conversions: it reads the current directory as UTF-16,
 * builds the full path in UTF-8 and turns that back. Errors pass through ErrnoFromWindows, and
 * FailWithWindowsError asks the system for its own wording only when that table has no closer
 * match.
 */
#include "WindowsSystem.h"

#include "ExtendedLengthPath.h"
#include "Failure.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>

std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // The first call only measures. As the length is passed explicitly, no closing null is
    // counted: the two bytes of "é" give a size of 1.
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), wide);
    return result;
}

std::string Utf8FromWide(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // With -1 as length the count includes the closing null, so 1 is an empty text and 0 a failed
    // conversion.
    if (size <= 1) {
        return {};
    }
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    // Drops that null: "ab" measures 3 and leaves 2 characters.
    result.pop_back();
    return result;
}

std::wstring SystemPath(const std::string& path) {
    std::wstring current(MAX_PATH, L'\0');
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
    // When the buffer is too small the call returns the size needed, null included; when it fits,
    // the length without the null.
    if (length >= current.size()) {
        current.resize(length);
        length = GetCurrentDirectoryW(length, current.data());
    }
    // A length that still does not fit means the second call failed too, and the directory is then
    // taken as empty.
    current.resize(length < current.size() ? length : 0);
    return WideFromUtf8(ExtendedLengthPath(path, Utf8FromWide(current.c_str())));
}

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

int DescriptorOwning(HANDLE handle) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        // The handle did not pass to a descriptor, so it is closed here and the caller has nothing
        // to release.
        CloseHandle(handle);
    }
    return fd;
}

int ErrnoFromWindows(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return ErrorHeldOpenElsewhere;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        return EIO;
    }
}

void FailWithWindowsError(const std::string& file, DWORD error) {
    const int mapped = ErrnoFromWindows(error);
    // EIO is also the table's default, so it says too little about the cause to be reported as it
    // is.
    if (mapped != EIO) {
        FailWithErrno(file, mapped);
    }
    // Stays null when no message is found; LocalFree accepts null.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string why = length > 0 ? Utf8FromWide(text) : "system error " + std::to_string(error);
    LocalFree(text);
    // System messages end in a full stop and a line break: "Text.\r\n" is cut to "Text".
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == '.')) {
        why.pop_back();
    }
    Fail(file, why);
}
