#pragma once

#include "CompressionSwitches.h"

#include <string>

// The archiver's name as the command lines give it.
inline constexpr const char* ArchiverProgram = "7z.exe";

// The command line that puts one file into an archive of its own beside it,
// named after the file without its last extension:
//   "7z.exe a "C:\data\notes" -mx5 -m0=LZMA2 -t7z "C:\data\notes.txt""
// A file name without a dot, or whose only dot leads it (.profile), keeps the
// whole name. A path without a separator gets the base name alone as archive.
std::string BuildCommandLine(const CompressionSwitches& switches, const std::string& path);

// The archive argument of that line: the folder, a backslash, the base name.
std::string ArchiveArgument(const std::string& path);
