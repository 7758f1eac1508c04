#pragma once

// Helpers for programs that drive real windows: the GUI tests and the
// benchmarks.

#include <functional>
#include <string>
#include <vector>
#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/window.h>

// Lets the toolkit handle whatever is pending: paints, idle work, windows
// waiting to be deleted.
void ProcessPendingWork(int rounds = 3);

// Keeps handling events until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 10000);

// Delivers a drop of these paths to the window, as the toolkit does.
void DropFiles(wxWindow& target, const std::vector<wxString>& paths);

struct CapturedBox {
    wxString Message;
    wxString Caption;
    long Style = 0;
};

// Records every message box instead of showing it, and answers it with OK.
class MessageBoxCatcher : public wxModalDialogHook {
public:
    MessageBoxCatcher() { Register(); }
    ~MessageBoxCatcher() override { Unregister(); }
    std::vector<CapturedBox> Boxes;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

// A path as the file system's bytes spell it.
wxString FromBytes(const std::string& path);

// A closed top-level window is only deleted once the loop goes idle.
bool IsScheduledForDeletion(wxWindow& window);
