#pragma once

#include <string>
#include <vector>

// Where a program named without a folder is looked for on POSIX, in order:
// the folder of the running program, then ../lib/varnel beside it (where an
// installed package keeps the archiver), then every entry of PATH.
std::vector<std::string> ProgramSearchFolders(const std::string& programFolder,
                                              const std::string& searchPath);

// The entries of a PATH-like list, in order; empty entries are skipped.
std::vector<std::string> SplitSearchPath(const std::string& searchPath);
