#pragma once

#include "CompressionSwitches.h"
#include "platform/CommandOutcome.h"

#include <cstddef>
#include <string>
#include <vector>
#include <wx/arrstr.h>

class CommandRunner;

// What a batch tells the window as it goes.
class BatchProgress {
public:
    virtual ~BatchProgress() = default;
    virtual void BatchStarting(std::size_t fileCount) = 0;
    // Called before the file's command runs; the first file is number 1.
    virtual void FileStarting(std::size_t number) = 0;
    // Called again and again while a command runs.
    virtual void Waiting() = 0;
};

struct FailedFile {
    wxString Path;
    wxString Reason;
};

struct BatchOutcome {
    std::size_t FileCount = 0;
    // The queue entries whose command failed or could not be built, in order.
    std::vector<FailedFile> Failures;
    // The entries archived with a warning (the file changed while it was
    // read, so its archive holds what was read), in order.
    std::vector<FailedFile> Warnings;

    bool AllSucceeded() const { return Failures.empty(); }
};

// The command log, appended to by every batch, never read or truncated.
inline constexpr const char* CommandLogName = "command.txt";

// Compresses every queued file in order, one command after another: writes
// each command line to the command log, where it is on disk before the
// command starts, then runs it and waits for its end. A path that cannot go
// on a command line, or (on Windows) whose archive Windows would not give
// its name, is neither logged nor run, and fails with the reason. A command
// that ends well but leaves no new archive (none, or the one that was there
// before, untouched) fails too. A
// log that cannot be opened is left alone and the commands still run. The
// log is closed when this returns.
BatchOutcome RunBatch(const wxArrayString& queue, const CompressionSwitches& switches,
                      CommandRunner& runner, BatchProgress& progress,
                      const std::string& logPath = CommandLogName);

// What the archiver's warning about the file says, less its "WARNING: <file>: ",
// when the command ended with the warning status and such a line; else empty.
std::string WarningAbout(const CommandOutcome& outcome, const std::string& narrowPath);

// Why a file's command failed, in a few words: what the archiver said last
// (less its "ERROR: <file>: " when it names the file itself), else how the
// command ended.
std::string FailureReason(const CommandOutcome& outcome, const std::string& narrowPath);
