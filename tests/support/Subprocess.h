#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int ExitCode = -1;  // -1 when it could not start or was killed
    std::string Output; // standard output
    std::string Errors; // standard error
};

// Runs a program (searched on PATH) with its argument vector, no shell, and
// collects what it prints. Extra environment entries NAME=VALUE are added.
// A file size limit above 0 makes writes past it fail as on a full disk.
ProcessResult RunCollecting(const std::vector<std::string>& words,
                            const std::vector<std::string>& environment = {},
                            const std::string& folder = {}, unsigned long fileSizeLimit = 0);
