#pragma once

// What the Windows side of the archiver's system calls shares: text between
// UTF-8 and the system's UTF-16, descriptors over handles, errors.

#include <string>
#include <windows.h>

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text);

// A path as every file call here takes it: absolute and in extended-length
// form, so that the system takes each name literally (a trailing dot or
// space, a device's name, more than MAX_PATH characters).
std::wstring SystemPath(const std::string& path);

// The handle a descriptor of this layer stands for.
HANDLE HandleOf(int fd);
// A descriptor that owns the handle (closing it closes the handle), or -1
// with the handle closed.
int DescriptorOwning(HANDLE handle);

// The errno number closest to a Windows error, so that every platform says
// the same words for the same fault.
int ErrnoFromWindows(DWORD error);
[[noreturn]] void FailWithWindowsError(const std::string& file, DWORD error);
