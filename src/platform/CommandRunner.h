#pragma once

#include "CommandOutcome.h"

#include <functional>
#include <string>

// Called again and again, at least every few hundredths of a second, while a
// started program runs, so that the caller's window stays alive.
using WhileWaiting = std::function<void()>;

// Running a command line: the batch hands over one line and waits for its
// end, then possibly orders the shutdown. Tests put a recording runner in
// place of the system's, so that no real program, and never the real
// shutdown, runs.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual CommandOutcome Run(const std::string& line, const WhileWaiting& whileWaiting) = 0;
    virtual CommandOutcome OrderShutdown() = 0;
};

// The runner that starts real programs, one implementation per platform
// (posix/, windows/). Each call returns when the started program has ended,
// calling WhileWaiting meanwhile on the calling thread, and never goes
// through a shell: no character of the line, file names included, can
// change which program runs beyond its first word. The last line that the
// program writes on its standard error is kept in the outcome (on POSIX
// everything it writes there is passed on to ours as well).
class SystemCommandRunner final : public CommandRunner {
public:
    // Runs a line as the Windows command processor would run "cmd /c LINE",
    // without ever expanding variables. On POSIX the line is split into words
    // by Windows' rules and the first word is looked for in the folders of
    // ProgramSearchFolders; on Windows it is looked for beside the running
    // program and then on PATH, never in the current folder, and started by
    // its full path.
    CommandOutcome Run(const std::string& line, const WhileWaiting& whileWaiting) override;

    // Orders the machine to power off in two minutes with the system's own
    // shutdown command (on POSIX looked for in ShutdownSearchFolders, on
    // Windows the one in the system folder, by its full path).
    CommandOutcome OrderShutdown() override;

    // The line that orders the shutdown.
    static std::string ShutdownCommandLine();
};
