#include "FileLock.h"

#include "Failure.h"
#include "WindowsSystem.h"

#include <cwctype>

namespace {

// A lock on Windows keeps everyone from the bytes it covers, so the one
// lock covers a byte no archive reaches.
constexpr DWORD LockedByteHigh = 0x7fffffff;
constexpr DWORD LockedByteLow = 0xfffffffe;

// Mutex names cannot hold '\', and file names here ignore case: the full
// path, in capitals, hashed (64-bit FNV-1a).
std::wstring MutexName(const std::string& path) {
    const std::wstring full = SystemPath(path);
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t c : full) {
        const wchar_t folded = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towupper(c));
        hash = (hash ^ static_cast<std::uint16_t>(folded)) * 1099511628211ull;
    }
    wchar_t digits[17];
    swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return std::wstring(L"Local\\varnel-archive-") + digits;
}

} // namespace

void LockExclusively(int fd, const std::string& path) {
    OVERLAPPED where{};
    where.Offset = LockedByteLow;
    where.OffsetHigh = LockedByteHigh;
    if (!LockFileEx(HandleOf(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where)) {
        FailWithWindowsError(path, GetLastError());
    }
}

NameLock::NameLock(const std::string& path) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexName(path).c_str());
    if (mutex == nullptr) {
        FailWithWindowsError(path, GetLastError());
    }
    // An abandoned mutex (its last owner ended without letting go) is ours too.
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        const DWORD error = GetLastError();
        CloseHandle(mutex);
        FailWithWindowsError(path, error);
    }
    Handle = mutex;
}

NameLock::~NameLock() {
    ReleaseMutex(static_cast<HANDLE>(Handle));
    CloseHandle(static_cast<HANDLE>(Handle));
}

bool OpenFileCanBeReplaced() {
    return false;
}
