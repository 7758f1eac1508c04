/*
 * Escapes the message but not the prefix, then sends the whole line in one fwrite.
 */
#include "MessageLine.h"

#include "OneLineText.h"

#include <cstdio>
#include <string>

void WriteMessageLine(std::string_view prefix, std::string_view message) {
    const std::string line = std::string(prefix) + ControlsEscaped(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
