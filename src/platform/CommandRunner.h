#pragma once

#include "CommandOutcome.h"

#include <string>

// What the batch needs from the platform: run one command line and wait for
// its end, and order the shutdown. Tests put a recording runner in place of
// the platform's so that no real program, and never the real shutdown, runs.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual CommandOutcome Run(const std::string& line) = 0;
    virtual CommandOutcome OrderShutdown() = 0;
};

// The runner backed by the platform's command processor.
CommandRunner& PlatformCommandRunner();
