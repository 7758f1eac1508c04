#pragma once

#include "ui/VarnelFrame.h"

#include <functional>
#include <string>
#include <vector>
#include <wx/modalhook.h>
#include <wx/weakref.h>

// Lets the toolkit handle whatever is pending: paints, idle work, windows
// waiting to be deleted.
void ProcessPendingWork(int rounds = 3);

// Keeps handling events until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 10000);

// A real main window for one test, shown, and destroyed afterwards.
class FrameFixture {
public:
    FrameFixture();
    ~FrameFixture();
    VarnelFrame& Frame() const { return *Window; }
    template <class T> T& Find(const char* name) const {
        wxWindow* window = wxWindow::FindWindowByName(name, Window.get());
        if (window == nullptr) {
            throw std::runtime_error(std::string("no window named ") + name);
        }
        return *wxStaticCast(window, T);
    }

private:
    // The window may close itself during a test.
    wxWeakRef<VarnelFrame> Window;
};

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

// Delivers a drop of these paths to the file list, as the toolkit does.
void DropFiles(wxWindow& fileList, const std::vector<wxString>& paths);

// Presses "Start Compression" the way a click does.
void ClickStart(VarnelFrame& frame);

wxString FromBytes(const std::string& path);

// A closed top-level window is only deleted once the loop goes idle.
bool IsScheduledForDeletion(wxWindow& window);
