/*
 * Works out large-page spans and judges the outcome of a privilege change.
 */
#include "LargePages.h"

std::size_t LargePageSpan(std::size_t bytes, std::size_t pageSize) {
    if (pageSize == 0 || bytes < pageSize) {
        return 0;
    }
    // With 2 MiB pages, 3 MiB takes 2 pages, a span of 4 MiB.
    const std::size_t pages = bytes / pageSize + (bytes % pageSize != 0 ? 1 : 0);
    if (pages > static_cast<std::size_t>(-1) / pageSize) {
        return 0;
    }
    return pages * pageSize;
}

bool PrivilegeTookEffect(BOOL adjusted, DWORD lastError) {
    return adjusted != FALSE && lastError == ERROR_SUCCESS;
}
