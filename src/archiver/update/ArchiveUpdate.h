#pragma once

#include "ArchiverOptions.h"
#include "Failure.h"

#include <functional>
#include <string>
#include <vector>

struct UpdateResult {
    int Code = ExitSuccess;
    std::string Message; // one line naming the file at fault, when Code is a failure's
    // Lines naming the files that changed while they were read; the archive
    // holds what was read, and Code is ExitWarning.
    std::vector<std::string> Warnings;
};

// Lets a test damage the finished new archive (open read-write at fd) before
// it is checked; the shipped program passes none.
using BeforeCheck = std::function<void(int fd)>;

// Adds the files to the archive, replacing entries of the same name and
// keeping all others exactly as they are stored. One run at a time per
// archive: another run that wants it waits for this one. The new archive is
// written as an unnamed file beside the old one, read back and checked, and
// only then takes the archive's name, so on any failure the old archive is
// untouched and nothing is left behind.
UpdateResult AddFilesToArchive(const ArchiverOptions& options, const BeforeCheck& beforeCheck = {});
