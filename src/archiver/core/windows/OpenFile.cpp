/*
 * Opens a file for reading with CreateFileW and wraps the handle in a descriptor, reporting
 * failure as an errno value.
 */
#include "OpenFile.h"

#include "WindowsSystem.h"

#include <cerrno>

FileDescriptor OpenForReading(const std::string& path, int& error) {
    const std::wstring name = SystemPath(path);
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Saved first, since GetFileAttributesW may replace it. Opening a folder this way fails
        // with a plain access error, so the attributes are what tell it apart as EISDIR.
        const DWORD failure = GetLastError();
        const DWORD attributes = GetFileAttributesW(name.c_str());
        const bool folder =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        error = folder ? EISDIR : ErrnoFromWindows(failure);
        return FileDescriptor();
    }
    FileDescriptor file(DescriptorOwning(handle));
    error = file.IsOpen() ? 0 : EMFILE;
    return file;
}
