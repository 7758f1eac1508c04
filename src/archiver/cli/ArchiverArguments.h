#pragma once

#include "ArchiverOptions.h"

#include <string>
#include <vector>

struct ParsedArguments {
    bool Valid = false;
    std::string Error; // why the command line was refused
    ArchiverOptions Options;
};

// Reads "a ARCHIVE [switches] FILE..." with the switches -mxN, -m0=METHOD
// and -tTYPE anywhere after the command, and "--" to end the switches.
// Level 0 stores: the options then say Copy, whatever method was named.
// The budget is left to the caller.
ParsedArguments ParseArchiverArguments(const std::vector<std::string>& arguments);

// The archive's file name on this system: the argument's folder and name
// (a backslash after the last slash also separates them), with the type's
// extension added unless the name ends with it already.
std::string ArchiveFilePath(const std::string& argument, ArchiveType type);
