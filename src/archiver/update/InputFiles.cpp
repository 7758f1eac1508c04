#include "InputFiles.h"

#include "Failure.h"
#include "TemporaryArchive.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <unistd.h>

std::vector<InputFile> CheckInputFiles(const std::vector<std::string>& paths,
                                       const std::string& archivePath,
                                       const struct stat* archiveInfo) {
    std::vector<InputFile> inputs;
    std::set<std::string> names;
    // Walk backwards so that the last of several files with one name wins.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        InputFile input{*it, {}};
        if (::stat(input.Path.c_str(), &input.Info) != 0) {
            Fail(input.Path, std::strerror(errno));
        }
        if (!S_ISREG(input.Info.st_mode)) {
            Fail(input.Path, "not a regular file");
        }
        if (::access(input.Path.c_str(), R_OK) != 0) {
            Fail(input.Path, std::strerror(errno));
        }
        if (archiveInfo && archiveInfo->st_dev == input.Info.st_dev &&
            archiveInfo->st_ino == input.Info.st_ino) {
            Fail(input.Path, "is the archive itself (" + archivePath + ")");
        }
        if (names.insert(FileNameOf(input.Path)).second) {
            inputs.insert(inputs.begin(), input);
        }
    }
    return inputs;
}
