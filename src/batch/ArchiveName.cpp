/*
 * Works out which archive file a command will produce, so that a batch can look for it on disk,
 * and whether Windows would accept its name.
 */
#include "ArchiveName.h"

#include "CommandLine.h"
#include "ExtendedLengthPath.h"

namespace {

constexpr std::size_t LongestWindowsName = 255;

// Counts lead bytes and skips continuation bytes; a lead byte from 0xF0 up starts a character that
// takes a surrogate pair. "é" is two bytes but one unit.
std::size_t Utf16Units(const std::string& utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

} // namespace

std::string ArchiveOfCommand(const CompressionSwitches& switches, const std::string& narrowPath) {
    std::string archive = ArchiveArgument(narrowPath);
#ifndef _WIN32
    // The line is in Windows form; the archiver takes its backslash as a separator.
    for (char& c : archive) {
        if (c == '\\') {
            c = '/';
        }
    }
#endif
    // The archive argument carries no extension, so it is added here; an empty type switch gives
    // ".7z".
    return archive + (switches.Type.find("-tzip") != std::string::npos ? ".zip" : ".7z");
}

std::string WhyWindowsRefusesArchiveName(const std::string& archivePath) {
    const auto separator = archivePath.find_last_of("/\\");
    const std::string name =
        separator == std::string::npos ? archivePath : archivePath.substr(separator + 1);
    if (IsWindowsDeviceName(name)) {
        return name + " is a name Windows keeps for a device";
    }
    if (Utf16Units(name) > LongestWindowsName) {
        return "the archive's name would be longer than Windows allows";
    }
    return {};
}
