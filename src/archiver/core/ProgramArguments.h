#pragma once

#include <string>
#include <vector>

// Readies the process (file names taken as UTF-8; on Windows files opened
// in binary mode) and returns its arguments, without the program's name, as
// UTF-8.
#ifdef _WIN32
std::vector<std::string> ProgramArguments(int argc, wchar_t** argv);
#else
std::vector<std::string> ProgramArguments(int argc, char** argv);
#endif
