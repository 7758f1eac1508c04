#include "TemporaryArchive.h"

#include "Failure.h"
#include "FileIo.h"
#include "InterruptCleanup.h"
#include "WindowsSystem.h"

#include <cerrno>
#include <cstring>

// Windows has no unnamed files: the new archive is a hidden file beside the
// old one from the start. Permission bits do not apply; a read-only archive
// was refused before this.
TemporaryArchive::TemporaryArchive(const std::string& archivePath, mode_t)
    : ArchivePath(archivePath), Folder(FolderOf(archivePath)) {
    for (int attempt = 0; attempt < 100 && !File.IsOpen(); ++attempt) {
        NamedPath = UniqueHiddenName();
        RemoveOnInterrupt(NamedPath);
        const HANDLE handle =
            CreateFileW(WideFromUtf8(NamedPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            ForgetOnInterrupt();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                Fail(Folder,
                     std::string("cannot write here: ") + std::strerror(ErrnoFromWindows(error)));
            }
            continue;
        }
        File = FileDescriptor(DescriptorOwning(handle));
        if (!File.IsOpen()) {
            ForgetOnInterrupt();
            DeleteFileW(WideFromUtf8(NamedPath).c_str());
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
        DeleteFileW(WideFromUtf8(NamedPath).c_str());
    }
    ForgetOnInterrupt();
}

void TemporaryArchive::Sync() {
    FlushToDisk(File.Get(), ArchivePath);
}

void TemporaryArchive::MoveIntoPlace(bool replacing) {
    // The archive is not to stay hidden once it has its name.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(HandleOf(File.Get()), FileBasicInfo, &basic, sizeof basic);
    // Without MOVEFILE_REPLACE_EXISTING the move never takes the place of a
    // file that is there: one that appeared meanwhile is left alone.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replacing ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(WideFromUtf8(NamedPath).c_str(), WideFromUtf8(ArchivePath).c_str(), flags)) {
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
