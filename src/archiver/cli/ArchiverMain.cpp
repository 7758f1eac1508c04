#include "ArchiverMain.h"

#include "ArchiverArguments.h"
#include "MachineBudget.h"
#include "MessageLine.h"

int ArchiverMain(const std::vector<std::string>& arguments, const BeforeCheck& beforeCheck) {
    ParsedArguments parsed = ParseArchiverArguments(arguments);
    if (!parsed.Valid) {
        WriteMessageLine("Command Line Error: ", parsed.Error);
        return ExitCommandLineError;
    }
    parsed.Options.Budget = MachineBudget();
    const UpdateResult result = AddFilesToArchive(parsed.Options, beforeCheck);
    if (result.Code != ExitSuccess) {
        WriteMessageLine("ERROR: ", result.Message);
    }
    return result.Code;
}
