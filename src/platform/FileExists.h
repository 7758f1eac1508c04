#pragma once

#include <string>

// Whether a regular file has this name, the name taken literally (on
// Windows in extended-length form, so that a trailing dot or a long path is
// not changed on the way). The path is in the system's narrow encoding.
bool RegularFileExists(const std::string& narrowPath);
