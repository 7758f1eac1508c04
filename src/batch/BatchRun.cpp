#include "BatchRun.h"

#include "CommandLine.h"
#include "CommandLinePath.h"
#include "platform/CommandRunner.h"

#include <fstream>

namespace {

constexpr std::size_t NamedFailuresAtMost = 10;

} // namespace

BatchOutcome RunBatch(const wxArrayString& queue, const CompressionSwitches& switches,
                      CommandRunner& runner, BatchProgress& progress, const std::string& logPath) {
    BatchOutcome outcome;
    outcome.FileCount = queue.size();
    progress.BatchStarting(queue.size());

    std::fstream log(logPath, std::ios::in | std::ios::out | std::ios::app);
    for (std::size_t i = 0; i < queue.size(); ++i) {
        progress.FileStarting(i + 1);
        const CommandLinePath path = PathForCommandLine(queue[i]);
        if (!path.Accepted()) {
            outcome.FailedFiles.push_back(queue[i]);
            continue;
        }
        const std::string line = BuildCommandLine(switches, path.Narrow);
        log << line << '\n';
        if (!runner.Run(line).Succeeded()) {
            outcome.FailedFiles.push_back(queue[i]);
        }
    }
    return outcome;
}

wxString CompletionMessage(const BatchOutcome& outcome) {
    wxString message = wxT("Batch-Compression Done!");
    if (outcome.AllSucceeded()) {
        return message;
    }
    const std::size_t failed = outcome.FailedFiles.size();
    message += wxString::Format(wxT("\n\n%zu of %zu files could not be compressed:"), failed,
                                outcome.FileCount);
    for (std::size_t i = 0; i < failed && i < NamedFailuresAtMost; ++i) {
        message += wxT("\n") + outcome.FailedFiles[i];
    }
    if (failed > NamedFailuresAtMost) {
        message += wxString::Format(wxT("\n... and %zu more."), failed - NamedFailuresAtMost);
    }
    return message;
}

wxString ShutdownFailureMessage(const CommandOutcome& shutdown) {
    return wxString::Format(wxT("\n\nThe shutdown could not be ordered (%s)."),
                            wxString::FromUTF8(shutdown.Describe()));
}
