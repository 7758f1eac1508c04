/*
 * Runs a queue of files through the archiver, one command at a time, and sorts the results into
 * failures and warnings. Each path is converted and checked, then its command line is logged and
 * run. The archive's stamp is taken on both sides of the run, because the exit status alone does
 * not prove that an archive was written. Progress is reported through the caller's object, also
 * while a command is running.
 */
#include "BatchRun.h"

#include "ArchiveName.h"
#include "CommandLine.h"
#include "CommandLinePath.h"
#include "platform/CommandRunner.h"
#include "platform/FileStamp.h"
#include "text/OneLineText.h"

#include <fstream>

namespace {

// A failed conversion from the file-name encoding gives an empty text, and the bytes are then read
// as UTF-8.
wxString ReasonText(const std::string& reason) {
    const wxString text(reason.c_str(), *wxConvFileName);
    return text.empty() ? wxString::FromUTF8(reason) : text;
}

} // namespace

BatchOutcome RunBatch(const wxArrayString& queue, const CompressionSwitches& switches,
                      CommandRunner& runner, BatchProgress& progress, const std::string& logPath) {
    BatchOutcome outcome;
    outcome.FileCount = queue.size();
    progress.BatchStarting(queue.size());
    const WhileWaiting waiting = [&progress] { progress.Waiting(); };

    std::fstream log(logPath, std::ios::in | std::ios::out | std::ios::app);
    for (std::size_t i = 0; i < queue.size(); ++i) {
        // Comes before the path is checked, so the number also advances for entries that are
        // refused.
        progress.FileStarting(i + 1);
        const CommandLinePath path = PathForCommandLine(queue[i]);
        if (!path.Accepted()) {
            outcome.Failures.push_back({queue[i], wxString::FromUTF8(path.Refusal)});
            continue;
        }
        const std::string archive = ArchiveOfCommand(switches, path.Narrow);
#ifdef _WIN32
        if (const std::string refusal = WhyWindowsRefusesArchiveName(archive); !refusal.empty()) {
            outcome.Failures.push_back({queue[i], ReasonText(refusal)});
            continue;
        }
#endif
        const std::string line = BuildCommandLine(switches, path.Narrow);
        // A batch that is killed keeps the lines of the commands that ran.
        log << line << '\n' << std::flush;
        // Must be taken before the command runs, or an archive left by an earlier run could pass
        // for a new one.
        const FileStamp before = StampOfFile(archive);
        const CommandOutcome ran = runner.Run(line, waiting);
        // A killed archiver can look like one that succeeded (under Wine it
        // exits 0); a run that succeeds always puts a new file in place.
        const std::string warning = WarningAbout(ran, path.Narrow);
        // A run that ended with a warning about this file still has to leave a new archive, so it
        // goes through the same stamp check as a success.
        const bool wrote = ran.Succeeded() || !warning.empty();
        const FileStamp after = wrote ? StampOfFile(archive) : FileStamp();
        // An empty reason means success from here on. A stamp equal to the earlier one counts as
        // nothing written.
        const std::string reason = !wrote ? FailureReason(ran, path.Narrow)
                                   : after.Exists && after != before
                                       ? std::string()
                                       : "the archiver ended without writing " + archive;
        // Failure goes first: a run that warned but left no new archive is listed once, as a
        // failure.
        if (!reason.empty()) {
            outcome.Failures.push_back({queue[i], ReasonText(reason)});
        } else if (!warning.empty()) {
            outcome.Warnings.push_back({queue[i], ReasonText(warning)});
        }
    }
    return outcome;
}

std::string WarningAbout(const CommandOutcome& outcome, const std::string& narrowPath) {
    constexpr int WarningStatus = 1;
    const std::string aboutTheFile = "WARNING: " + ControlsEscaped(narrowPath) + ": ";
    // The size test comes first so that a bare prefix with no text after it is no warning; an
    // empty result means none.
    if (outcome.How != CommandOutcome::Ending::Exited || outcome.Code != WarningStatus ||
        outcome.Message.size() <= aboutTheFile.size() ||
        outcome.Message.compare(0, aboutTheFile.size(), aboutTheFile) != 0) {
        return {};
    }
    return outcome.Message.substr(aboutTheFile.size());
}

std::string FailureReason(const CommandOutcome& outcome, const std::string& narrowPath) {
    std::string reason = outcome.Describe();
    // The archiver names the file in its one-line form.
    const std::string aboutTheFile = "ERROR: " + ControlsEscaped(narrowPath) + ": ";
    // A message that is only the prefix stays whole, since RunBatch would take an empty reason for
    // success.
    if (outcome.How == CommandOutcome::Ending::Exited && reason.size() > aboutTheFile.size() &&
        reason.compare(0, aboutTheFile.size(), aboutTheFile) == 0) {
        reason.erase(0, aboutTheFile.size());
    }
    return reason;
}
