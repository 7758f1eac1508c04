/*
 * Opens the file just long enough to read its metadata, then packs the split 32-bit halves into
 * the stamp's 64-bit fields. Every failure returns the default stamp.
 */
#include "platform/FileStamp.h"

#include "ExtendedLengthPath.h"
#include "platform/windows/WideText.h"

#include <windows.h>

FileStamp StampOfFile(const std::string& narrowPath) {
    const std::wstring path =
        WideFromCodePage(ExtendedLengthPath(narrowPath, CodePageFromWide(CurrentFolder().c_str())));
    FileStamp stamp;
    // Asking for attributes only and sharing everything lets a file be stamped while others write,
    // rename or delete it. The backup flag lets folders open too; the attribute test below turns
    // them away.
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return stamp;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0 &&
                       GetFileType(handle) == FILE_TYPE_DISK &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // Closed before the result is tested, so that both ways out release the handle.
    CloseHandle(handle);
    if (!known) {
        return stamp;
    }
    stamp.Exists = true;
    stamp.Device = info.dwVolumeSerialNumber;
    // The cast must precede the shift, as a 32-bit value cannot be shifted by 32. High 1 and low 2
    // give 4294967298.
    stamp.Identity = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.Modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    return stamp;
}
