/*
 * Starts and stops wxWidgets by hand for programs with their own main, reads this process's memory
 * figures and writes trees of small files. StartToolkit keeps an active event loop in two
 * file-level pointers that StopToolkit deletes, so window work belongs between the two calls.
 */
#include "BenchSupport.h"

#include <filesystem>
#include <fstream>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Goes through the file line by line until the first word is the field with its colon; a missing
// field gives -1.
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field + ":") {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

wxGUIEventLoop* Loop = nullptr;
wxEventLoopActivator* Active = nullptr;

} // namespace

bool StartToolkit(int& argc, char** argv) {
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        return false;
    }
    Loop = new wxGUIEventLoop;
    Active = new wxEventLoopActivator(Loop);
    return true;
}

void StopToolkit() {
    // The activator goes before the loop, because its destructor makes the previously active loop
    // current again.
    delete Active;
    delete Loop;
    wxTheApp->OnExit();
    wxEntryCleanup();
}

long ResidentKiB() {
    return StatusKiB("VmRSS");
}
long PeakResidentKiB() {
    return StatusKiB("VmHWM");
}

std::string MakeTree(const std::string& parent, const std::string& name, int folders,
                     int filesEach) {
    const std::filesystem::path root = std::filesystem::path(parent) / name;
    for (int f = 0; f < folders; ++f) {
        const auto folder = root / ("folder" + std::to_string(f));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < filesEach; ++i) {
            std::ofstream(folder / ("file number " + std::to_string(i) + ".txt")) << i << '\n';
        }
    }
    return root.string();
}
