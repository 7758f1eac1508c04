// Stands in for a file manager in tests: a window that starts a drag of the
// files named on its command line when the mouse is pressed on it, prints
// "ready" once it is shown and "dropped" when the drag has ended, then quits.
#include <cstdio>
#include <wx/dnd.h>
#include <wx/wx.h>

namespace {

class DragSourceFrame : public wxFrame {
public:
    explicit DragSourceFrame(const wxArrayString& files)
        : wxFrame(nullptr, wxID_ANY, wxT("Drag source"), wxPoint(0, 0), wxSize(200, 200)),
          Files(files) {
        auto* panel = new wxPanel(this);
        panel->Bind(wxEVT_LEFT_DOWN, &DragSourceFrame::StartDrag, this);
        Bind(wxEVT_SHOW, [](wxShowEvent& event) {
            std::printf("ready\n");
            std::fflush(stdout);
            event.Skip();
        });
    }

private:
    void StartDrag(wxMouseEvent&) {
        wxFileDataObject data;
        for (const auto& file : Files) {
            data.AddFile(file);
        }
        wxDropSource source(data, this);
        const wxDragResult result = source.DoDragDrop(wxDrag_CopyOnly);
        std::printf("dropped %d\n", static_cast<int>(result));
        std::fflush(stdout);
        Close(true);
    }

    wxArrayString Files;
};

class DragSourceApp : public wxApp {
public:
    bool OnInit() override {
        wxArrayString files;
        for (int i = 1; i < argc; ++i) {
            files.Add(argv[i]);
        }
        (new DragSourceFrame(files))->Show();
        return true;
    }
};

} // namespace

wxIMPLEMENT_APP(DragSourceApp);
