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

// A program left running while the test goes on (a window of another
// process, a drag performed by xdotool). Killed if still running at the end.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::vector<std::string>& words);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool Started() const { return Child > 0; }
    // True once it has ended; ExitCode is then its status (-1 if killed).
    bool Finished();
    int ExitCode() const { return Code; }
    // Everything it has printed on standard output so far.
    const std::string& Output();

private:
    int Child = -1;
    int OutputPipe = -1;
    bool Ended = false;
    int Code = -1;
    std::string Collected;
};
