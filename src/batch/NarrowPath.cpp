/*
 * Converts a queued path to narrow text and rejects what a quoted command line cannot carry.
 */
#include "NarrowPath.h"

#include <wx/strconv.h>

std::optional<std::string> NarrowPathForCommandLine(const wxString& path) {
#ifdef _WIN32
    const wxCharBuffer narrow = path.mb_str(wxConvLibc);
#else
    const wxCharBuffer narrow = path.mb_str(*wxConvFileName);
#endif
    // Null data or zero length from a path with text means that the conversion failed.
    if (path.empty() || narrow.data() == nullptr || narrow.length() == 0) {
        return std::nullopt;
    }
    // Not empty here, which back() below relies on.
    std::string text(narrow.data(), narrow.length());
#ifndef _WIN32
    // Windows file names cannot hold these, POSIX ones can.
    if (text.find_first_of("\"\r\n") != std::string::npos || text.back() == '\\') {
        return std::nullopt;
    }
#endif
    return text;
}
