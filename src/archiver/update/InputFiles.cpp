/*
 * Turns the paths of a run into the checked list of files to add, stopping at the first path that
 * fails a check.
 */
#include "InputFiles.h"

#include "Failure.h"
#include "PathNames.h"

#include <set>

std::vector<InputFile> CheckInputFiles(const std::vector<std::string>& paths,
                                       const std::string& archivePath,
                                       const FileStatus* archiveInfo) {
    std::vector<InputFile> inputs;
    std::set<std::string> names;
    // Walk backwards so that the last of several files with one name wins.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        InputFile input{*it, {}};
        if (const int error = StatusOfPath(input.Path, input.Info)) {
            FailWithErrno(input.Path, error);
        }
        // These checks come before the name test, so a file that a later one of the same name
        // displaces must pass them too.
        if (!input.Info.IsRegular()) {
            Fail(input.Path, "not a regular file");
        }
        if (const int error = CheckReadable(input.Path)) {
            FailWithErrno(input.Path, error);
        }
        if (archiveInfo && archiveInfo->Identity == input.Info.Identity) {
            Fail(input.Path, "is the archive itself (" + archivePath + ")");
        }
        // Inserting at the front undoes the backward walk: a/x, b/y, c/x gives b/y, c/x.
        if (names.insert(FileNameOf(input.Path)).second) {
            inputs.insert(inputs.begin(), input);
        }
    }
    return inputs;
}
