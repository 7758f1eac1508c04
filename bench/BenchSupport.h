#pragma once

#include <chrono>
#include <string>
#include <vector>
#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/window.h>

// Starts the toolkit for real; the benchmarks run under an X server.
bool StartToolkit(int& argc, char** argv);
void StopToolkit();

// Lets the toolkit handle whatever is pending: layout, paints, idle work.
void ProcessPendingWork(int rounds = 3);

// Memory of this process from /proc/self/status, in KiB: now and at its peak.
long ResidentKiB();
long PeakResidentKiB();

// Files below a fresh folder: Folders folders of FilesEach one-line files.
std::string MakeTree(const std::string& parent, const std::string& name, int folders,
                     int filesEach);

// Sends a drop of these paths to the window, as the toolkit does.
void DropOn(wxWindow& target, const std::vector<wxString>& paths);

// Answers every message box with OK without showing it.
class SilentBoxes : public wxModalDialogHook {
public:
    SilentBoxes() { Register(); }
    ~SilentBoxes() override { Unregister(); }
    std::vector<wxString> Messages;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

class Stopwatch {
public:
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    }

private:
    std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
};
