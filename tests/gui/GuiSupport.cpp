/*
 * Shows a real main window for a test, destroys it afterwards unless it is already gone or about
 * to be deleted, and sends its start button a click event.
 */
#include "GuiSupport.h"

#include <wx/button.h>

FrameFixture::FrameFixture() : Window(new VarnelFrame(nullptr, wxID_ANY)) {
    Window->Show(true);
    ProcessPendingWork();
}

FrameFixture::~FrameFixture() {
    if (Window && !IsScheduledForDeletion(*Window)) {
        Window->Destroy();
    }
    ProcessPendingWork();
}

wxWindow& FrameFixture::FileList() const {
    return *wxWindow::FindWindowById(VarnelFrame::ID_TEXTCTRL1, Window.get());
}

void ClickStart(VarnelFrame& frame) {
    auto* button = wxStaticCast(wxWindow::FindWindowByName("ID_START_COMP", &frame), wxButton);
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    // The handler runs inside this call, before ClickStart returns.
    button->GetEventHandler()->ProcessEvent(click);
}
