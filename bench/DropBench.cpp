// How long a drop of a big folder takes through the real handler on a real
// window, against `find` listing the same tree, and what the queue costs in
// memory. Run under an X server; see bench/README.md.

#include "BenchSupport.h"
#include "queue/DroppedFiles.h"
#include "ui/VarnelFrame.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/textctrl.h>

extern char** environ;

namespace {

double TimeFind(const std::string& folder) {
    Stopwatch watch;
    pid_t child = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"find", folder.c_str(), "-type", "f", nullptr};
    posix_spawnp(&child, "find", &actions, nullptr, const_cast<char**>(argv), environ);
    waitpid(child, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    return watch.Seconds();
}

struct DropTimes {
    double Handler; // until the handler returned
    double LaidOut; // and the toolkit has laid the text out
};

DropTimes TimeDrop(VarnelFrame& frame, const std::vector<wxString>& paths) {
    wxWindow& list = *wxWindow::FindWindowById(VarnelFrame::ID_TEXTCTRL1, &frame);
    Stopwatch watch;
    DropFiles(list, paths);
    const double handler = watch.Seconds();
    ProcessPendingWork(5);
    return {handler, watch.Seconds()};
}

} // namespace

int main(int argc, char** argv) {
    if (!StartToolkit(argc, argv)) {
        std::fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    char pattern[] = "/tmp/varnel-drop-bench-XXXXXX";
    const std::string scratch = mkdtemp(pattern);
    const std::string big = MakeTree(scratch, "big", 100, 1000);
    const std::string small = MakeTree(scratch, "small", 10, 1000);
    TimeFind(big); // the first listing warms the caches for both

    const double findBig = TimeFind(big);
    const double findSmall = TimeFind(small);

    auto* smallFrame = new VarnelFrame(nullptr, wxID_ANY);
    smallFrame->Show();
    ProcessPendingWork();
    const DropTimes dropSmall = TimeDrop(*smallFrame, {wxString::FromUTF8(small)});
    smallFrame->Destroy();
    ProcessPendingWork();

    auto* frame = new VarnelFrame(nullptr, wxID_ANY);
    frame->Show();
    ProcessPendingWork();
    const long before = ResidentKiB();
    const DropTimes dropBig = TimeDrop(*frame, {wxString::FromUTF8(big)});
    const long after = ResidentKiB();
    const long peak = PeakResidentKiB();
    const DropTimes dropOne =
        TimeDrop(*frame, {wxString::FromUTF8(big + "/folder0/file number 0.txt")});

    // Where the handler's time goes, step by step.
    const wxString bigPath = wxString::FromUTF8(big);
    Stopwatch gatherWatch;
    const wxArrayString gathered = GatherDroppedFiles(&bigPath, 1);
    const double gather = gatherWatch.Seconds();
    Stopwatch renderWatch;
    const wxString text = RenderQueue(gathered);
    const double render = renderWatch.Seconds();
    auto* lone = new wxFrame(nullptr, wxID_ANY, wxEmptyString);
    auto* control = new wxTextCtrl(lone, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxSize(400, 100), wxTE_MULTILINE | wxTE_READONLY);
    lone->Show();
    ProcessPendingWork();
    Stopwatch setWatch;
    control->ChangeValue(text);
    const double set = setWatch.Seconds();
    ProcessPendingWork(5);
    const double setLaidOut = setWatch.Seconds();
    lone->Destroy();
    ProcessPendingWork();

    std::printf("find -type f, 100,000 files       %8.3f s\n", findBig);
    std::printf("find -type f,  10,000 files       %8.3f s\n", findSmall);
    std::printf("drop of 100,000 files: handler    %8.3f s  (%.2fx find)\n", dropBig.Handler,
                dropBig.Handler / findBig);
    std::printf("                       laid out   %8.3f s  (%.2fx find)\n", dropBig.LaidOut,
                dropBig.LaidOut / findBig);
    std::printf("drop of  10,000 files: handler    %8.3f s  (%.2fx find)\n", dropSmall.Handler,
                dropSmall.Handler / findSmall);
    std::printf("                       laid out   %8.3f s\n", dropSmall.LaidOut);
    std::printf("100k/10k, handler                 %8.2f\n", dropBig.Handler / dropSmall.Handler);
    std::printf("100k/10k, laid out                %8.2f\n", dropBig.LaidOut / dropSmall.LaidOut);
    std::printf("one more file onto 100,000        %8.3f s handler, %.3f s laid out\n",
                dropOne.Handler, dropOne.LaidOut);
    std::printf("  of which gathering the paths    %8.3f s\n", gather);
    std::printf("           rendering the text     %8.3f s\n", render);
    std::printf("           setting the text       %8.3f s, %.3f s laid out\n", set, setLaidOut);
    std::printf("resident memory before the drop   %8.1f MB\n", before / 1024.0);
    std::printf("resident memory after the drop    %8.1f MB  (+%.1f MB for 100,000 paths)\n",
                after / 1024.0, (after - before) / 1024.0);
    std::printf(
        "peak resident memory              %8.1f MB  (+%.1f MB over the start of the drop)\n",
        peak / 1024.0, (peak - before) / 1024.0);

    frame->Destroy();
    ProcessPendingWork();
    std::filesystem::remove_all(scratch);
    StopToolkit();
    return 0;
}
