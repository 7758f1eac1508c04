#pragma once

#include <cstddef>

// Memory for tables of megabytes that are touched all over at once (the
// match finder's): where the system has huge pages, it maps them in a few
// faults instead of thousands. Windows grants large pages only to an
// account allowed to lock pages in memory; others get ordinary pages. Null
// when there is not enough memory.
void* AllocateLargeTable(std::size_t bytes);
void FreeLargeTable(void* table);
