// How long a drop of a big folder takes through the real handler on a real
// window until the list shows it: onto an empty list and onto a list that
// already holds as many, against `find` listing the same tree, and what the
// queue costs in memory. Run under an X server; see bench/README.md.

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
    double Shown;   // and the toolkit has laid the text out and painted it
};

DropTimes TimeDrop(VarnelFrame& frame, const std::vector<wxString>& paths) {
    wxWindow& list = *wxWindow::FindWindowById(VarnelFrame::ID_TEXTCTRL1, &frame);
    Stopwatch watch;
    DropFiles(list, paths);
    const double handler = watch.Seconds();
    ProcessPendingWork(5);
    list.Update();
    return {handler, watch.Seconds()};
}

void PrintDrop(const char* what, const DropTimes& times, double find) {
    std::printf("%-34s %8.3f s handler, %8.3f s shown  (%.2fx find)\n", what, times.Handler,
                times.Shown, times.Shown / find);
}

} // namespace

int main(int argc, char** argv) {
    if (!StartToolkit(argc, argv)) {
        std::fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    char pattern[] = "/tmp/varnel-drop-bench-XXXXXX";
    const std::string scratch = mkdtemp(pattern);
    const std::string first = MakeTree(scratch, "first", 100, 1000);
    const std::string second = MakeTree(scratch, "second", 100, 1000);
    TimeFind(first); // the first listings warm the caches
    TimeFind(second);
    const double find = TimeFind(first);

    auto* frame = new VarnelFrame(nullptr, wxID_ANY);
    frame->Show();
    ProcessPendingWork();
    const long before = ResidentKiB();
    const DropTimes ontoEmpty = TimeDrop(*frame, {wxString::FromUTF8(first)});
    const long after = ResidentKiB();
    const DropTimes ontoFull = TimeDrop(*frame, {wxString::FromUTF8(second)});
    const DropTimes oneMore =
        TimeDrop(*frame, {wxString::FromUTF8(first + "/folder0/file number 0.txt")});
    const long peak = PeakResidentKiB();
    frame->Destroy();
    ProcessPendingWork();

    // Where the time of the first drop goes.
    const wxString firstPath = wxString::FromUTF8(first);
    Stopwatch gatherWatch;
    const GatheredFiles gathered = GatherDroppedFiles(&firstPath, 1);
    const double gather = gatherWatch.Seconds();
    Stopwatch renderWatch;
    const wxString text = RenderQueue(gathered.Files);
    const double render = renderWatch.Seconds();

    std::printf("find -type f, 100,000 files         %8.3f s\n", find);
    PrintDrop("100,000 files onto an empty list", ontoEmpty, find);
    PrintDrop("100,000 files onto 100,000", ontoFull, find);
    std::printf("onto 100,000 / onto an empty list   %8.2f (shown)\n",
                ontoFull.Shown / ontoEmpty.Shown);
    PrintDrop("one file onto 200,000", oneMore, find);
    std::printf("  gathering 100,000 paths           %8.3f s\n", gather);
    std::printf("  rendering their text              %8.3f s (%zu characters)\n", render,
                text.length());
    std::printf("resident memory before the drops    %8.1f MB\n", before / 1024.0);
    std::printf("resident memory after 100,000       %8.1f MB  (+%.1f MB)\n", after / 1024.0,
                (after - before) / 1024.0);
    std::printf("peak resident memory                %8.1f MB\n", peak / 1024.0);

    std::filesystem::remove_all(scratch);
    StopToolkit();
    return 0;
}
