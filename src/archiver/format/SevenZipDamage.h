#pragma once

#include "Failure.h"

#include <string>

// Every fault a 7z reader finds in what it reads is reported in one form:
// "ARCHIVE: damaged: what is wrong".
[[noreturn]] inline void FailSevenZipDamage(const std::string& archivePath,
                                            const std::string& why) {
    Fail(archivePath, "damaged: " + why);
}
