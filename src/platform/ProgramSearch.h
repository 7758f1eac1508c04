#pragma once

#include <optional>
#include <string>
#include <vector>

// The folders the command processor searches for a program: the folder of
// the running executable first, then each entry of PATH.
std::vector<std::string> ProgramSearchFolders();

// The folders of PATH alone, in order; empty entries are skipped.
std::vector<std::string> PathFolders();

// Finds the executable file that a program name stands for. A name with a
// slash is taken as it is; any other name is looked up in the folders in
// order.
std::optional<std::string> FindProgram(const std::string& name,
                                       const std::vector<std::string>& folders);

// The folder that holds the running program, or empty when unknown.
std::string RunningExecutableFolder();
