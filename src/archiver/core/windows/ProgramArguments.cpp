#include "ProgramArguments.h"

#include "WindowsSystem.h"

#include <cstdlib>
#include <fcntl.h>

std::vector<std::string> ProgramArguments(int argc, wchar_t** argv) {
    // A file opened in text mode ends at its first ^Z and changes its line
    // ends; nothing here is text.
    _fmode = _O_BINARY;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(Utf8FromWide(argv[i]));
    }
    return arguments;
}
