#pragma once

#include "CommandOutcome.h"

#include <string>
#include <vector>

// The one place that starts programs. Each call blocks the calling thread
// until the started program has ended, and never goes through a shell: no
// character of the line, file names included, can change which program runs
// beyond its first word.

// Runs a command line as the Windows command processor would for "cmd /c
// LINE", without ever expanding variables. On POSIX the line is split into
// words by Windows' rules and the first word is searched for in the folder of
// the running program, then on PATH.
CommandOutcome RunCommandLine(const std::string& line);

// Starts the program at Path with the given words as its argument vector
// (the first word included) and waits for it.
CommandOutcome RunProgram(const std::string& path, const std::vector<std::string>& words);

// Orders the machine to power off in two minutes with the system's own
// shutdown command, found on PATH.
CommandOutcome OrderSystemShutdown();

// The line that orders the shutdown, as the command log would show it.
std::string ShutdownCommandLine();
