#pragma once

#include <string>
#include <string_view>

// Text from outside (entry names, file names, paths) made fit for one line
// of a message, shared by the archiver's line on standard error and the
// window that shows it: it can neither break the line nor drive a terminal.
// Valid UTF-8 stays as it is, and so does every backslash, the separator of
// Windows paths. Written escaped:
//   - line feed, tab and carriage return as \n, \t and \r;
//   - every other byte below 0x20, DEL, each byte of an invalid UTF-8
//     sequence (overlong forms and surrogates included) and each byte of a
//     C1 control (U+0080 to U+009F) or of U+2028 and U+2029, which some
//     terminals and windows take for controls or line breaks, as \xHH with
//     two lowercase hex digits.
std::string ControlsEscaped(std::string_view text);
