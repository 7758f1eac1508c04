#include "TemporaryArchive.h"

#include "Failure.h"
#include "FileIo.h"
#include "InterruptCleanup.h"
#include "WindowsSystem.h"

#include <cerrno>
#include <cstring>
#include <cwctype>

namespace {

bool MarkForDeletionOnClose(HANDLE handle, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// The names UniqueHiddenName gives, and no other.
bool IsTemporaryArchiveName(const std::wstring& name) {
    const std::wstring start = L".varnel-";
    const std::wstring end = L".tmp";
    if (name.size() != start.size() + 16 + end.size() ||
        name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - end.size(), end.size(), end) != 0) {
        return false;
    }
    for (std::size_t i = start.size(); i < start.size() + 16; ++i) {
        if (!std::iswxdigit(name[i])) {
            return false;
        }
    }
    return true;
}

// Left by a run that ended before its file was marked, or by a version that
// did not mark it. A live run holds its file open for writing, so an open
// that shares nothing fails on it and it is left alone; a link is removed
// itself, never what it leads to.
void RemoveStaleTemporaryArchives(const std::string& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(SystemPath(folder + "/.varnel-*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            !IsTemporaryArchiveName(found.cFileName)) {
            continue;
        }
        const HANDLE stale = CreateFileW(
            SystemPath(folder + "/" + Utf8FromWide(found.cFileName)).c_str(), DELETE, 0, nullptr,
            OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (stale != INVALID_HANDLE_VALUE) {
            CloseHandle(stale);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

} // namespace

// Windows has no unnamed files: the new archive is a hidden file beside the
// old one from the start, marked so that the system deletes it when its
// last handle closes, however the process ends (a kill included); the mark
// is cleared just before the file takes the archive's name. Permission bits
// do not apply; a read-only archive was refused before this.
TemporaryArchive::TemporaryArchive(const std::string& archivePath, mode_t)
    : ArchivePath(archivePath), Folder(FolderOf(archivePath)) {
    RemoveStaleTemporaryArchives(Folder);
    for (int attempt = 0; attempt < 100 && !File.IsOpen(); ++attempt) {
        NamedPath = UniqueHiddenName();
        // Covers the moment before the mark is set, and a file system without it.
        RemoveOnInterrupt(NamedPath);
        const HANDLE handle =
            CreateFileW(SystemPath(NamedPath).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            ForgetOnInterrupt();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                Fail(Folder, "cannot write here: " + ErrorText(Folder, ErrnoFromWindows(error)));
            }
            continue;
        }
        if (MarkForDeletionOnClose(handle, true)) {
            ForgetOnInterrupt();
        }
        File = FileDescriptor(DescriptorOwning(handle));
        if (!File.IsOpen()) {
            ForgetOnInterrupt();
            DeleteFileW(SystemPath(NamedPath).c_str());
            Fail(Folder, "cannot write here: too many open files");
        }
    }
    if (!File.IsOpen()) {
        Fail(Folder, "cannot write here: no free temporary name");
    }
}

TemporaryArchive::~TemporaryArchive() {
    if (!Placed) {
        // Closed first: a file still open is only marked for deletion.
        File = FileDescriptor();
        DeleteFileW(SystemPath(NamedPath).c_str());
    }
    ForgetOnInterrupt();
}

void TemporaryArchive::Sync() {
    FlushToDisk(File.Get(), ArchivePath);
}

void TemporaryArchive::MoveIntoPlace(bool replacing) {
    const HANDLE handle = HandleOf(File.Get());
    // From here until the move, only an interrupt's cleanup removes the file.
    RemoveOnInterrupt(NamedPath);
    if (!MarkForDeletionOnClose(handle, false)) {
        FailWithWindowsError(ArchivePath, GetLastError());
    }
    // The archive is not to stay hidden once it has its name.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    // Without MOVEFILE_REPLACE_EXISTING the move never takes the place of a
    // file that is there: one that appeared meanwhile is left alone.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replacing ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(SystemPath(NamedPath).c_str(), SystemPath(ArchivePath).c_str(), flags)) {
        const DWORD error = GetLastError();
        if (!replacing && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
            Fail(ArchivePath, "appeared while it was being written; it was left as it is");
        }
        FailWithWindowsError(ArchivePath, error);
    }
    Placed = true;
    ForgetOnInterrupt();
    if (::close(File.Release()) != 0) {
        FailWithErrno(ArchivePath, errno);
    }
}
