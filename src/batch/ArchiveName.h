#pragma once

#include "CompressionSwitches.h"

#include <string>

// The archive that a file's command line asks the archiver for, as this
// system names it: the archive argument with the folder separator of the
// system, and ".zip" for zip archives, ".7z" otherwise.
std::string ArchiveOfCommand(const CompressionSwitches& switches, const std::string& narrowPath);

// Why Windows would not give an archive its name, or empty when it would:
// the name is one Windows keeps for a device (aux.7z), or longer than a
// name may be there (255 UTF-16 units). The path is UTF-8.
std::string WhyWindowsRefusesArchiveName(const std::string& archivePath);
