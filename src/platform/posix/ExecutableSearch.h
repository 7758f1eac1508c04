#pragma once

#include <optional>
#include <string>
#include <vector>

// Finds the executable file that a program name stands for. A name with a
// slash is taken as it is; any other name is looked up in the folders in
// order.
std::optional<std::string> FindProgram(const std::string& name,
                                       const std::vector<std::string>& folders);

// The folder that holds the running program, or empty when unknown.
std::string RunningExecutableFolder();
