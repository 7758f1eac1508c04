#pragma once

#include <string>
#include <string_view>

// Text from outside (entry names, file names, paths) made fit for one line
// of a message, shared by the archiver's line on standard error and the
// window that shows it: it can neither break the line nor drive a terminal.
// Valid UTF-8 stays as it is. Written escaped:
//   - line feed, tab and carriage return as \n, \t and \r;
//   - every other byte below 0x20, DEL, each byte of an invalid UTF-8
//     sequence (overlong forms and surrogates included) and each byte of a
//     C1 control (U+0080 to U+009F) or of U+2028 and U+2029, which some
//     terminals and windows take for controls or line breaks, as \xHH with
//     two lowercase hex digits;
//   - a backslash as \\ only where the text after it would otherwise read as
//     one of these escapes (before \, n, t, r or x, and before an escaped
//     byte), so that most Windows paths stay as they are.
// Read back: \\, \n, \t, \r and \xHH are escapes; a backslash before
// anything else is itself. Every line therefore has one reading.
std::string EscapedForOneLine(std::string_view text);

// The same with every backslash kept as it is: for text that is shown, not
// read back, and may already hold escapes, such as the archiver's line.
std::string ControlsEscaped(std::string_view text);
