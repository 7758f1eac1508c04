/*
 * Draws random names until one is free, and hands back the new file as a descriptor that owns its
 * handle. A taken name leads to another draw, up to a hundred in all. Other errors end the run at
 * once, reported against the archive.
 */
#include "UnnamedTemporaryFile.h"

#include "Failure.h"
#include "WindowsSystem.h"

#include <cstdio>
#include <cstring>
#include <random>

// Windows has no unnamed files: a hidden name that the system removes when
// the file is closed, however the run ends.
FileDescriptor UnnamedTemporaryFile(const std::string& folder, const std::string& archivePath) {
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Sixteen hex digits and the closing null: 255 becomes 00000000000000ff.
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
        const std::string name = folder + "/.varnel-scratch-" + digits;
        // CREATE_NEW checks and creates in one step, so a file that already has the name is never
        // opened.
        const HANDLE handle = CreateFileW(
            SystemPath(name).c_str(), GENERIC_READ | GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            FileDescriptor file(DescriptorOwning(handle));
            if (!file.IsOpen()) {
                Fail(archivePath, "cannot create a scratch file: too many open files");
            }
            return file;
        }
        // Read at once, before another system call can replace it.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            Fail(archivePath, std::string("cannot create a scratch file: ") +
                                  ErrorText(folder, ErrnoFromWindows(error)));
        }
    }
    Fail(archivePath, "cannot create a scratch file: no free name");
}
