#pragma once

#include <optional>
#include <string>
#include <wx/string.h>

// A queued path as the narrow text that goes into its command line, or
// nothing when the path cannot be carried there safely: it does not convert,
// or it holds a character that would change how the line splits into words
// (a double quote, a trailing backslash) or break the command log's one line
// per command (a carriage return or a line feed).
//
// On Windows the C library's encoding is used; elsewhere the file-name
// encoding, so that the archiver receives the bytes the file system holds.
std::optional<std::string> NarrowPathForCommandLine(const wxString& path);
