#pragma once

#include <wx/string.h>

// A folder whose files could not be listed during a drop, and why.
struct UnreadableFolder {
    wxString Path;
    wxString Reason;
};
