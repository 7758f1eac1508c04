// 7z.exe: adds files to a 7z or zip archive of their own, as Varnel's
// command lines ask. Options are checked first, then one archive is
// written, and one exit code comes back. docs/architecture.md tells how the
// layers below fit together.

#include "ArchiveUpdate.h"
#include "ArchiverArguments.h"
#include "MachineBudget.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

namespace {

// Archives store names as Unicode; file names here are taken to be UTF-8
// even where the environment names no locale.
void UseUtf8FileNames() {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

} // namespace

int main(int argc, char** argv) {
    UseUtf8FileNames();
    ParsedArguments parsed = ParseArchiverArguments({argv + 1, argv + argc});
    if (!parsed.Valid) {
        std::fprintf(stderr, "Command Line Error: %s\n", parsed.Error.c_str());
        return ExitCommandLineError;
    }
    parsed.Options.Budget = MachineBudget();
    const UpdateResult result = AddFilesToArchive(parsed.Options);
    if (result.Code != ExitSuccess) {
        std::fprintf(stderr, "ERROR: %s\n", result.Message.c_str());
    }
    return result.Code;
}
