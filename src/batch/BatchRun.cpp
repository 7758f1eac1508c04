#include "BatchRun.h"

#include "CommandLine.h"
#include "CommandLinePath.h"
#include "platform/CommandRunner.h"
#include "text/OneLineText.h"

#include <fstream>

BatchOutcome RunBatch(const wxArrayString& queue, const CompressionSwitches& switches,
                      CommandRunner& runner, BatchProgress& progress, const std::string& logPath) {
    BatchOutcome outcome;
    outcome.FileCount = queue.size();
    progress.BatchStarting(queue.size());
    const WhileWaiting waiting = [&progress] { progress.Waiting(); };

    std::fstream log(logPath, std::ios::in | std::ios::out | std::ios::app);
    for (std::size_t i = 0; i < queue.size(); ++i) {
        progress.FileStarting(i + 1);
        const CommandLinePath path = PathForCommandLine(queue[i]);
        if (!path.Accepted()) {
            outcome.Failures.push_back({queue[i], wxString::FromUTF8(path.Refusal)});
            continue;
        }
        const std::string line = BuildCommandLine(switches, path.Narrow);
        // A batch that is killed keeps the lines of the commands that ran.
        log << line << '\n' << std::flush;
        const CommandOutcome ran = runner.Run(line, waiting);
        if (!ran.Succeeded()) {
            const std::string reason = FailureReason(ran, path.Narrow);
            wxString text(reason.c_str(), *wxConvFileName);
            outcome.Failures.push_back(
                {queue[i], text.empty() ? wxString::FromUTF8(reason) : text});
        }
    }
    return outcome;
}

std::string FailureReason(const CommandOutcome& outcome, const std::string& narrowPath) {
    std::string reason = outcome.Describe();
    // The archiver names the file in its one-line form.
    const std::string aboutTheFile = "ERROR: " + EscapedForOneLine(narrowPath) + ": ";
    if (outcome.How == CommandOutcome::Ending::Exited && reason.size() > aboutTheFile.size() &&
        reason.compare(0, aboutTheFile.size(), aboutTheFile) == 0) {
        reason.erase(0, aboutTheFile.size());
    }
    return reason;
}
