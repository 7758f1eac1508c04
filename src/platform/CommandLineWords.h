#pragma once

#include <string>
#include <vector>

// What the Windows command processor does to the line of "cmd /c": a line
// that begins with a double quote loses that quote and the last double quote
// of the line. Any other line is returned unchanged.
std::string StripOuterQuotes(const std::string& line);

// Splits a command line into words by the rules Windows programs apply to
// their own command line: blanks outside quotes separate words, a double
// quote toggles quoting, and backslashes are literal except in runs that end
// at a double quote (2n give n and toggle, 2n+1 give n and a literal quote).
std::vector<std::string> SplitCommandLineWords(const std::string& text);
