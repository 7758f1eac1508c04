/*
 * Judges a file by its attributes alone, without opening it.
 */
#include "platform/FileExists.h"

#include "ExtendedLengthPath.h"
#include "platform/windows/WideText.h"

#include <windows.h>

bool RegularFileExists(const std::string& narrowPath) {
    // ExtendedLengthPath takes narrow text, so the current folder is narrowed first and the result
    // widened afterwards.
    const std::wstring path =
        WideFromCodePage(ExtendedLengthPath(narrowPath, CodePageFromWide(CurrentFolder().c_str())));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}
