#include "queue/FolderListing.h"

#include "ExtendedLengthPath.h"

#include <system_error>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

std::wstring Literal(const fs::path& path) {
    const std::string current = fs::current_path().u8string();
    return fs::u8path(ExtendedLengthPath(path.u8string(), current)).wstring();
}

EntryKind KindOfAttributes(DWORD attributes) {
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return EntryKind::Missing;
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return EntryKind::NotAFile;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder : EntryKind::File;
}

std::string ReasonOf(DWORD error) {
    return std::system_category().message(static_cast<int>(error));
}

} // namespace

EntryKind KindOfDropped(const fs::path& path) {
    // GetFileAttributes describes a link itself; opening it describes its target.
    const HANDLE handle = CreateFileW(Literal(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return EntryKind::Missing;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    CloseHandle(handle);
    if (!known) {
        return EntryKind::Missing;
    }
    return disk ? KindOfAttributes(info.dwFileAttributes) : EntryKind::NotAFile;
}

std::string ListFolder(const fs::path& folder, std::vector<FolderEntry>& entries) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW((Literal(folder) + L"\\*").c_str(), FindExInfoBasic,
                                           &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? std::string() : ReasonOf(error);
    }
    DWORD error = ERROR_NO_MORE_FILES;
    for (;;) {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            const fs::path path = folder / name;
            const DWORD attributes = found.dwFileAttributes;
            EntryKind kind = KindOfAttributes(attributes);
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                // A link to a folder is never entered; a link to a file counts as that file.
                kind = kind == EntryKind::Folder ? EntryKind::FolderLink : KindOfDropped(path);
                if (kind == EntryKind::Folder) {
                    kind = EntryKind::FolderLink;
                }
            }
            entries.push_back({path, kind});
        }
        if (!FindNextFileW(search, &found)) {
            error = GetLastError();
            break;
        }
    }
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? std::string() : ReasonOf(error);
}
