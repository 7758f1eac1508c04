#pragma once

#include <string>
#include <wx/string.h>

// A queued path as the narrow text that goes into its command line, or the
// reason why it may not go there.
struct CommandLinePath {
    std::string Narrow;
    std::string Refusal; // empty when the path is accepted

    bool Accepted() const { return Refusal.empty(); }
};

// Converts a queued path for its command line and checks it. On Windows the
// C library's encoding is used; elsewhere the file-name encoding, so that
// the archiver receives the bytes the file system holds.
CommandLinePath PathForCommandLine(const wxString& path);

// Why a narrow path cannot be carried in a command line safely, or empty
// when it can: a character that would change how the line splits into words
// or where the archive goes (on POSIX a double quote or a backslash), or
// break the command log's one line per command (a line break).
std::string WhyPathCannotGoOnACommandLine(const std::string& narrowPath);
