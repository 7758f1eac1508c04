#pragma once

#include "ArchiverOptions.h"
#include "Failure.h"

#include <string>

struct UpdateResult {
    int Code = ExitSuccess;
    std::string Message; // one line naming the file at fault, when Code is not 0
};

// Adds the files to the archive, replacing entries of the same name and
// keeping all others. The new archive is written beside the old one and
// renamed over it only when complete, so on any failure the old archive is
// untouched and nothing is left behind.
UpdateResult AddFilesToArchive(const ArchiverOptions& options);
