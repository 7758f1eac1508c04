/*
 * Hands out table memory, from 2 MiB up aligned and advised for huge pages.
 */
#include "LargeTables.h"

#include <cstdlib>
#include <sys/mman.h>

namespace {

constexpr std::size_t HugePage = 2 << 20;

} // namespace

void* AllocateLargeTable(std::size_t bytes) {
    if (bytes < HugePage) {
        return std::malloc(bytes);
    }
    // The size is rounded up to a multiple of the alignment: 3 MiB becomes 4 MiB.
    void* table = std::aligned_alloc(HugePage, (bytes + HugePage - 1) / HugePage * HugePage);
    if (table != nullptr) {
        ::madvise(table, bytes, MADV_HUGEPAGE);
    }
    return table;
}

void FreeLargeTable(void* table) {
    std::free(table);
}
