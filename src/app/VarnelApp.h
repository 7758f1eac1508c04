#pragma once

#include <wx/app.h>

// Creates the main window and hands the rest to the toolkit's main loop.
class VarnelApp : public wxApp {
public:
    virtual ~VarnelApp() {}
    virtual bool OnInit() override;
};

wxDECLARE_APP(VarnelApp);
