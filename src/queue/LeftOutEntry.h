#pragma once

#include <wx/string.h>

// An entry of a drop that is not queued, and why: nothing a drop brings is
// left out without a word.
struct LeftOutEntry {
    wxString Path;
    wxString Reason;
};
