#pragma once

#include "DropOmissions.h"

#include <functional>
#include <vector>
#include <wx/arrstr.h>

struct GatheredFiles {
    wxArrayString Files;
    DropOmissions Omissions;
};

// The files that one drop brings, in drop order: each dropped file itself,
// each dropped folder every file below it (every depth, hidden files
// included, named under the dropped folder's path). A link to a file counts
// as a file; a link to a folder inside a dropped folder is not followed, so
// the gathering never leaves the dropped tree nor loops. No file is gathered
// twice by one drop. Folders that cannot be listed are named with the
// reason, and so is every entry left out: a link to a folder below a
// dropped one, a device, pipe or socket, a name that leads nowhere.
// KeepAlive, when given, is called every few thousand entries.
GatheredFiles GatherDroppedFiles(const wxString* dropped, int count,
                                 const std::function<void()>& keepAlive = {});

// Appends the gathered files to the end of the queue. Nothing is ever
// removed, so a file dropped again by a later drop stands in the queue twice.
void AppendToQueue(wxArrayString& queue, const wxArrayString& gathered);

// The file list's text for a queue: every entry followed by a line feed.
wxString RenderQueue(const wxArrayString& queue);
