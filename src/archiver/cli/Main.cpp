// 7z.exe: adds files to a 7z or zip archive of their own, as Varnel's
// command lines ask. Options are checked first, then one archive is
// written, and one exit code comes back. docs/architecture.md tells how the
// layers below fit together.

#include "ArchiverMain.h"

#include <clocale>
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
    return ArchiverMain({argv + 1, argv + argc});
}
