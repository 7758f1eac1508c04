// 7z.exe: adds files to a 7z or zip archive of their own, as Varnel's
// command lines ask. Options are checked first, then one archive is
// written, and one exit code comes back. docs/architecture.md tells how the
// layers below fit together.

#include "ArchiverMain.h"
#include "ProgramArguments.h"

// Windows hands a narrow main its arguments in the ANSI code page; the wide
// ones carry every name.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    return ArchiverMain(ProgramArguments(argc, argv));
}
#else
int main(int argc, char** argv) {
    return ArchiverMain(ProgramArguments(argc, argv));
}
#endif
