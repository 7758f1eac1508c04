/*
 * Builds the archiver's command line for one file, deriving the archive's path from the file's
 * own.
 */
#include "CommandLine.h"

namespace {

// Only the last extension goes: "a.tar.gz" gives "a.tar".
std::string BaseName(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return fileName;
    }
    return fileName.substr(0, dot);
}

} // namespace

std::string ArchiveArgument(const std::string& path) {
    const auto separator = path.find_last_of("/\\");
    if (separator == std::string::npos) {
        return BaseName(path);
    }
    // The folder is split off first, so a dot in a folder's name is never taken for an extension.
    return path.substr(0, separator) + "\\" + BaseName(path.substr(separator + 1));
}

std::string BuildCommandLine(const CompressionSwitches& switches, const std::string& path) {
    std::string line;
    line.reserve(path.size() * 2 + 64);
    line += '"';
    line += ArchiverProgram;
    line += " a ";
    line += '"';
    line += ArchiveArgument(path);
    line += '"';
    // No spaces are added here because the switches bring their own.
    line += switches.Level;
    line += switches.Method;
    line += switches.Type;
    line += '"';
    line += path;
    line += '"';
    line += '"';
    return line;
}
