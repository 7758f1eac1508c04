#include "VarnelApp.h"

#include "ui/VarnelFrame.h"

#include <wx/image.h>

bool VarnelApp::OnInit() {
    // The base class's OnInit is left out on purpose: it would parse the
    // command line, and Varnel takes no options.
    wxInitAllImageHandlers();
    VarnelFrame* frame = new VarnelFrame(nullptr, wxID_ANY);
    frame->Show(true);
    SetTopWindow(frame);
    return true;
}
