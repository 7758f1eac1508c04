/*
 * Turns error numbers and failed checks into ArchiveError messages, with ENOMEM keeping an exit
 * code of its own.
 */
#include "Failure.h"

#include <cerrno>
#include <cstring>

std::string ErrorText(const std::string& file, int error) {
    if (error == ErrorHeldOpenElsewhere) {
        return "another program has " + file + " open";
    }
    return std::strerror(error);
}

void FailWithErrno(const std::string& file, int error) {
    Fail(file, ErrorText(file, error), error == ENOMEM ? ExitOutOfMemory : ExitFatalError);
}

void FailTheCheck(const std::string& file, const ArchiveError& failure) {
    if (failure.Code == ExitOutOfMemory) {
        throw failure;
    }
    std::string why = failure.what();
    // Drops one leading prefix so the file is not named twice: "a.7z is damaged: bad header"
    // leaves "bad header".
    for (const std::string& prefix : {file + ": ", file + " is damaged: "}) {
        if (why.compare(0, prefix.size(), prefix) == 0) {
            why.erase(0, prefix.size());
            break;
        }
    }
    Fail(file, "the new archive failed its check: " + why);
}
