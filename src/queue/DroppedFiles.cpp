#include "DroppedFiles.h"

#include <wx/dir.h>
#include <wx/filefn.h>

wxArrayString GatherDroppedFiles(const wxString* dropped, int count) {
    wxArrayString gathered(false);
    for (int i = 0; i < count; ++i) {
        const wxString& path = dropped[i];
        if (wxFileExists(path)) {
            gathered.Add(path, 1);
        } else if (wxDirExists(path)) {
            wxDir::GetAllFiles(path, &gathered, wxEmptyString,
                               wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
        }
    }
    return gathered;
}

void AppendToQueue(wxArrayString& queue, const wxArrayString& gathered) {
    queue.reserve(queue.size() + gathered.size());
    for (const wxString& path : gathered) {
        queue.Add(path, 1);
    }
}

wxString RenderQueue(const wxArrayString& queue) {
    std::size_t length = 0;
    for (const wxString& path : queue) {
        length += path.length() + 1;
    }
    wxString text;
    text.reserve(length);
    for (const wxString& path : queue) {
        text += path;
        text += wxT('\n');
    }
    return text;
}
