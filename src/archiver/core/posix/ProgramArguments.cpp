#include "ProgramArguments.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // Archives store names as Unicode; file names here are taken to be
    // UTF-8 even where the environment names no locale. Only the character
    // type is taken from the environment: the run's messages are English,
    // and loading every other category of the locale costs a small run a
    // tenth of its start-up.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    return {argv + 1, argv + argc};
}
