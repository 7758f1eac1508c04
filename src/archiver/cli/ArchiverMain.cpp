#include "ArchiverMain.h"

#include "ArchiverArguments.h"
#include "MachineBudget.h"

#include <cstdio>

int ArchiverMain(const std::vector<std::string>& arguments, const BeforeCheck& beforeCheck) {
    ParsedArguments parsed = ParseArchiverArguments(arguments);
    if (!parsed.Valid) {
        std::fprintf(stderr, "Command Line Error: %s\n", parsed.Error.c_str());
        return ExitCommandLineError;
    }
    parsed.Options.Budget = MachineBudget();
    const UpdateResult result = AddFilesToArchive(parsed.Options, beforeCheck);
    for (const auto& warning : result.Warnings) {
        std::fprintf(stderr, "WARNING: %s\n", warning.c_str());
    }
    if (result.Code != ExitSuccess && result.Code != ExitWarning) {
        std::fprintf(stderr, "ERROR: %s\n", result.Message.c_str());
    }
    return result.Code;
}
