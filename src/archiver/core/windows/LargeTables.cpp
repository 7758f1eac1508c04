/*
 * Allocates tables on large pages where the process can get them, and from malloc otherwise. The
 * first allocation tries to turn on the privilege this needs and keeps the page size for later
 * ones, with 0 meaning no large pages. Tables from VirtualAlloc are recorded in one shared list,
 * which FreeLargeTable consults to choose the matching way to free.
 */
#include "LargeTables.h"

#include "LargePages.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// A token keeps its privileges for the life of the process: asked once.
std::size_t LargePageSize() {
    // A static local is initialised once, even when several threads make their first allocation
    // together.
    static const std::size_t size = []() -> std::size_t {
        const SIZE_T minimum = GetLargePageMinimum();
        HANDLE token = nullptr;
        if (minimum == 0 ||
            !OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
            return 0;
        }
        TOKEN_PRIVILEGES wanted{};
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        bool enabled = false;
        if (LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &wanted.Privileges[0].Luid)) {
            const BOOL adjusted = AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr);
            // The last error must be read right after the adjustment, before CloseHandle or
            // another call can change it.
            enabled = PrivilegeTookEffect(adjusted, GetLastError());
        }
        CloseHandle(token);
        return enabled ? minimum : 0;
    }();
    return size;
}

// The tables handed out on large pages; every other one came from malloc.
class LargePageTables {
public:
    void Add(void* table) {
        std::lock_guard<std::mutex> lock(Mutex);
        Tables.push_back(table);
    }

    bool Remove(void* table) {
        std::lock_guard<std::mutex> lock(Mutex);
        const auto found = std::find(Tables.begin(), Tables.end(), table);
        if (found == Tables.end()) {
            return false;
        }
        Tables.erase(found);
        return true;
    }

private:
    std::mutex Mutex;
    std::vector<void*> Tables;
};

LargePageTables& OnLargePages() {
    static LargePageTables tables;
    return tables;
}

} // namespace

void* AllocateLargeTable(std::size_t bytes) {
    const std::size_t span = LargePageSpan(bytes, LargePageSize());
    if (span != 0) {
        void* table =
            VirtualAlloc(nullptr, span, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
        // Without enough whole large pages free, ordinary pages serve.
        if (table != nullptr) {
            OnLargePages().Add(table);
            return table;
        }
    }
    return std::malloc(bytes);
}

void FreeLargeTable(void* table) {
    if (table == nullptr) {
        return;
    }
    // The entry goes before the memory does: once released, the address could come back from
    // malloc in another thread, and a stale entry would send that table to VirtualFree.
    if (OnLargePages().Remove(table)) {
        // MEM_RELEASE requires a size of 0 and gives back the whole reservation.
        VirtualFree(table, 0, MEM_RELEASE);
        return;
    }
    std::free(table);
}
