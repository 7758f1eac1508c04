#pragma once

#include "Failure.h"

#include <string>

// Every fault a 7z reader finds in what it reads is reported in one form:
// "ARCHIVE is damaged: what is wrong", as a zip's are.
[[noreturn]] inline void FailSevenZipDamage(const std::string& archivePath,
                                            const std::string& why) {
    FailDamaged(archivePath, why);
}
