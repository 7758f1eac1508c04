#pragma once

#include "ArchiveUpdate.h"

#include <string>
#include <vector>

// One run of the archiver on its arguments (without the program's name):
// the command line checked first, then the archive written; prints at most
// one line on standard error and returns the exit code.
int ArchiverMain(const std::vector<std::string>& arguments, const BeforeCheck& beforeCheck = {});
