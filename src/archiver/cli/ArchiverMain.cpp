/*
 * Runs the archiver once and turns every outcome into an exit code. Run parses the arguments, adds
 * the machine's budget, has the archive written and prints what came of it; ArchiverMain wraps it
 * to catch exceptions.
 */
#include "ArchiverMain.h"

#include "ArchiverArguments.h"
#include "MachineBudget.h"
#include "MessageLine.h"

#include <exception>
#include <new>

namespace {

int Run(const std::vector<std::string>& arguments, const BeforeCheck& beforeCheck,
        std::string& archivePath) {
    ParsedArguments parsed = ParseArchiverArguments(arguments);
    if (!parsed.Valid) {
        WriteMessageLine("Command Line Error: ", parsed.Error);
        return ExitCommandLineError;
    }
    // Handed out before the work starts, so that a later exception can still be reported with the
    // archive's name.
    archivePath = parsed.Options.ArchivePath;
    parsed.Options.Budget = MachineBudget();
    const UpdateResult result = AddFilesToArchive(parsed.Options, beforeCheck);
    for (const auto& warning : result.Warnings) {
        WriteMessageLine("WARNING: ", warning);
    }
    // A run that ends with warnings still counts as done, so it gets no error line.
    if (result.Code != ExitSuccess && result.Code != ExitWarning) {
        WriteMessageLine("ERROR: ", result.Message);
    }
    return result.Code;
}

} // namespace

int ArchiverMain(const std::vector<std::string>& arguments, const BeforeCheck& beforeCheck) {
    // The update catches what its run throws; this catches what parsing the
    // line or reading the machine's budget might, before any file is made.
    std::string archivePath;
    // The path is empty until parsing has succeeded; messages then carry no prefix.
    const auto named = [&archivePath] { return archivePath.empty() ? "" : archivePath + ": "; };
    try {
        return Run(arguments, beforeCheck, archivePath);
    } catch (const std::bad_alloc&) {
        WriteMessageLine("ERROR: ", named() + "not enough memory");
        return ExitOutOfMemory;
    } catch (const std::exception& failure) {
        WriteMessageLine("ERROR: ", named() + "the run failed unexpectedly: " + failure.what());
    } catch (...) {
        WriteMessageLine("ERROR: ", named() + "the run failed unexpectedly");
    }
    // Both general handlers end here; only running out of memory has its own code.
    return ExitFatalError;
}
