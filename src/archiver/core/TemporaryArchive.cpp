#include "TemporaryArchive.h"

#include <cstdio>
#include <random>

std::string TemporaryArchive::UniqueHiddenName() const {
    // Short and independent of the archive's name, so that any name that
    // fits the file system can be an archive's.
    static std::mt19937_64 random{std::random_device{}()};
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
    return Folder + "/.varnel-" + digits + ".tmp";
}
