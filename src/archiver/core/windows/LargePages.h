#pragma once

#include <cstddef>
#include <windows.h>

// Windows maps memory on large pages only in whole pages, and only for a
// process whose token holds the right to lock memory and has turned it on.

// The bytes to reserve for a table of `bytes` on large pages of
// `pageSize`, or 0 where large pages do not pay: the system has none, or
// the table is smaller than one.
std::size_t LargePageSpan(std::size_t bytes, std::size_t pageSize);

// Whether turning a privilege on took effect. The call also succeeds for a
// token that does not hold the privilege, and tells that only through the
// thread's last error.
bool PrivilegeTookEffect(BOOL adjusted, DWORD lastError);
