#pragma once

#include "FileStatus.h"

#include <string>
#include <vector>

struct InputFile {
    std::string Path;
    FileStatus Info;
};

// The files a run adds, checked before anything is written: each must be a
// readable regular file and not the archive itself. Of several files with
// one name the last wins, as each would replace the one before.
std::vector<InputFile> CheckInputFiles(const std::vector<std::string>& paths,
                                       const std::string& archivePath,
                                       const FileStatus* archiveInfo);
