#include "LargeTables.h"

#include <cstdlib>

// Large pages need a privilege that ordinary users do not hold.
void* AllocateLargeTable(std::size_t bytes) {
    return std::malloc(bytes);
}

void FreeLargeTable(void* table) {
    std::free(table);
}
