/*
 * Asks stat, so a symbolic link to a regular file counts.
 */
#include "platform/FileExists.h"

#include <sys/stat.h>

bool RegularFileExists(const std::string& narrowPath) {
    struct stat status {};
    return ::stat(narrowPath.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}
