#pragma once

#include <wx/arrstr.h>

// The files that one drop brings: each dropped path that is an existing file
// itself, each existing folder every file below it (every depth, hidden files
// included, as the folder listing names them), in drop order. Anything else
// is left out silently.
wxArrayString GatherDroppedFiles(const wxString* dropped, int count);

// Appends the gathered files to the end of the queue. Nothing is ever
// removed, so a file dropped twice stands in the queue twice.
void AppendToQueue(wxArrayString& queue, const wxArrayString& gathered);

// The file list's text for a queue: every entry followed by a line feed.
wxString RenderQueue(const wxArrayString& queue);
