#pragma once

#include "FileDescriptor.h"

#include <string>

// A file for scratch data that no name leads to, so that nothing is left
// behind however the run ends: an unnamed file in the folder, else the C
// library's temporary file, else a named file removed at once. Failures
// name the archive the scratch data serves.
FileDescriptor UnnamedTemporaryFile(const std::string& folder, const std::string& archivePath);
