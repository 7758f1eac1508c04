#pragma once

#include <string_view>

// Writes prefix and the message as one line on standard error, the names and
// paths in it escaped as OneLineText.h says.
void WriteMessageLine(std::string_view prefix, std::string_view message);
