#pragma once

#include <string>
#include <vector>

// Where a program named without a folder is looked for on POSIX, in order:
// the folder of the running program, then ../lib/varnel beside it (where an
// installed package keeps the archiver), then every entry of PATH.
std::vector<std::string> ProgramSearchFolders(const std::string& programFolder,
                                              const std::string& searchPath);

// The first part of that search: the program's folder and its lib folder.
std::vector<std::string> OwnProgramFolders(const std::string& programFolder);

// Where the shutdown command is looked for on POSIX: PATH first, then the
// system folders that an ordinary user's PATH lacks.
std::vector<std::string> ShutdownSearchFolders(const std::string& searchPath);
inline constexpr const char* SystemCommandFolders[] = {"/usr/sbin", "/sbin"};

// The entries of a PATH-like list, in order; empty entries are skipped.
std::vector<std::string> SplitSearchPath(const std::string& searchPath);
