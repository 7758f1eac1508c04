#include "InterruptCleanup.h"

#include "WindowsSystem.h"

#include <atomic>
#include <cwchar>

namespace {

// Written before the flag is raised and only read by the handler's thread,
// so that the handler never sees half a path.
wchar_t PendingPath[32768];
std::atomic<bool> HavePending{false};

// Ctrl+C, Ctrl+Break and a closed console end the process after this; the
// file goes first.
BOOL WINAPI RemovePendingAndEnd(DWORD) {
    if (HavePending.load()) {
        DeleteFileW(PendingPath);
    }
    return FALSE;
}

} // namespace

void InstallInterruptCleanup() {
    SetConsoleCtrlHandler(RemovePendingAndEnd, TRUE);
}

void RemoveOnInterrupt(const std::string& path) {
    HavePending = false;
    const std::wstring wide = SystemPath(path);
    if (wide.size() >= sizeof PendingPath / sizeof PendingPath[0]) {
        return;
    }
    std::wmemcpy(PendingPath, wide.c_str(), wide.size() + 1);
    HavePending = true;
}

void ForgetOnInterrupt() {
    HavePending = false;
}
