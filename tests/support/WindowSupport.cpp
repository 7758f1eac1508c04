/*
 * Drives wxWidgets from code by pumping its events, delivering made-up file drops and answering
 * message boxes. WaitUntil runs one round of ProcessPendingWork between checks of its condition.
 * MessageBoxCatcher sits on the modal dialog hook, so code that opens a box goes on without a
 * user.
 */
#include "WindowSupport.h"

#include <chrono>
#include <thread>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>

void ProcessPendingWork(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        // With no active loop there is nothing to yield to, but queued events and idle work still
        // run.
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
            loop->YieldFor(wxEVT_CATEGORY_ALL);
        }
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        ProcessPendingWork(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void DropFiles(wxWindow& target, const std::vector<wxString>& paths) {
    // The event owns the array and frees it.
    auto* files = new wxString[paths.empty() ? 1 : paths.size()];
    for (std::size_t i = 0; i < paths.size(); ++i) {
        files[i] = paths[i];
    }
    wxDropFilesEvent event(wxEVT_DROP_FILES, static_cast<int>(paths.size()), files);
    event.SetEventObject(&target);
    target.GetEventHandler()->ProcessEvent(event);
}

int MessageBoxCatcher::Enter(wxDialog* dialog) {
    if (auto* box = wxDynamicCast(dialog, wxMessageDialog)) {
        Boxes.push_back({box->GetMessage(), box->GetTitle(), box->GetMessageDialogStyle()});
        return wxID_OK;
    }
    // wxID_NONE lets any other kind of dialog open as usual.
    return wxID_NONE;
}

wxString FromBytes(const std::string& path) {
    return wxString(path.c_str(), *wxConvFileName);
}

bool IsScheduledForDeletion(wxWindow& window) {
    // A window can wait in wxPendingDelete before its destruction begins, so both states are asked
    // for.
    return window.IsBeingDeleted() || wxPendingDelete.Member(&window);
}
