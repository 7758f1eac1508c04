#pragma once

#include "WindowSupport.h"
#include "ui/VarnelFrame.h"

#include <ostream>
#include <stdexcept>
#include <string>
#include <wx/string.h>
#include <wx/weakref.h>

// A failed assertion shows a box's text as text, not as the codes of its
// characters, so that the reason a box gave is never lost.
inline void PrintTo(const wxString& text, std::ostream* out) {
    *out << '"' << text.utf8_str().data() << '"';
}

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
    wxWindow& FileList() const;

private:
    // The window may close itself during a test.
    wxWeakRef<VarnelFrame> Window;
};

// Presses "Start Compression" the way a click does.
void ClickStart(VarnelFrame& frame);
