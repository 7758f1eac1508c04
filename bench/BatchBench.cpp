// A batch of 2,000 small files through the real "Start Compression" handler
// with the platform's command processor and the built archiver, against a
// plain shell loop that runs the same archiver with the same arguments.

#include "BenchSupport.h"
#include "platform/CommandRunner.h"
#include "ui/VarnelFrame.h"

#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/button.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The platform's runner, with the time spent inside the archiver summed up.
class TimedRunner : public CommandRunner {
public:
    // Adds up the seconds spent inside System, so that main can subtract them from the handler's
    // whole time and see what the program itself costs.
    CommandOutcome Run(const std::string& line, const WhileWaiting& whileWaiting) override {
        Stopwatch watch;
        const CommandOutcome outcome = System.Run(line, whileWaiting);
        InsideCommands += watch.Seconds();
        return outcome;
    }
    // Answers without forwarding to System, so a benchmark run never orders a real shutdown.
    CommandOutcome OrderShutdown() override { return CommandOutcome::NotFound(); }
    double InsideCommands = 0;

private:
    SystemCommandRunner System;
};

// Each timed pass has to start without archives: one left from the pass before would be updated
// instead of created, which is different work.
void RemoveArchives(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".7z") {
            fs::remove(entry.path());
        }
    }
}

// The file list travels as data on standard input, never as shell code.
double TimeShellLoop(const std::string& archiver, const std::string& folder) {
    // After -c, bash numbers its arguments from $0, so $0 is the archiver and $1 the folder. For
    // /x/file number 7.txt, b is "file number 7.txt" and the archive argument becomes /x\file
    // number 7, with a single backslash left after C++ and shell quoting.
    const std::string loop =
        "find \"$1\" -type f -name '*.txt' | while IFS= read -r f; do"
        "  b=${f##*/}; \"$0\" a \"${f%/*}\\\\${b%.*}\" -mx5 -m0=LZMA2 -t7z \"$f\" >/dev/null;"
        " done";
    const char* argv[] = {"bash", "-c", loop.c_str(), archiver.c_str(), folder.c_str(), nullptr};
    Stopwatch watch;
    pid_t child = 0;
    posix_spawnp(&child, "bash", nullptr, nullptr, const_cast<char**>(argv), environ);
    // The time has to cover the whole loop, so this waits for bash to end before the watch is
    // read.
    waitpid(child, nullptr, 0);
    return watch.Seconds();
}

} // namespace

int main(int argc, char** argv) {
    if (!StartToolkit(argc, argv)) {
        std::fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    char pattern[] = "/tmp/varnel-batch-bench-XXXXXX";
    const std::string scratch = mkdtemp(pattern);
    // MakeTree returns the root of the tree; the 2,000 files all lie in its one subfolder,
    // folder0.
    const std::string files = MakeTree(scratch, "files", 1, 2000) + "/folder0";
    const fs::path previous = fs::current_path();
    fs::current_path(scratch);
    // Looks for the archiver beside this benchmark's own executable, which does not depend on the
    // change of folder above.
    const std::string archiver =
        (fs::canonical("/proc/self/exe").parent_path() / "7z.exe").string();

    const double shellWarm = TimeShellLoop(archiver, files); // warms the caches
    RemoveArchives(files);
    (void)shellWarm;

    auto* frame = new VarnelFrame(nullptr, wxID_ANY);
    TimedRunner runner;
    // Must come before the click, or the commands would not run through the timed runner.
    frame->UseCommandRunner(runner);
    frame->Show();
    ProcessPendingWork();
    DropFiles(*wxWindow::FindWindowById(VarnelFrame::ID_TEXTCTRL1, frame),
              {wxString::FromUTF8(files)});
    MessageBoxCatcher boxes;
    auto* start = wxStaticCast(wxWindow::FindWindowByName("ID_START_COMP", frame), wxButton);
    // ProcessEvent calls the handler directly and returns when it has finished, so the watch
    // covers the handler and no waiting in an event queue.
    wxCommandEvent click(wxEVT_BUTTON, start->GetId());
    click.SetEventObject(start);
    Stopwatch watch;
    start->GetEventHandler()->ProcessEvent(click);
    const double handler = watch.Seconds();
    RemoveArchives(files);

    const double shell = TimeShellLoop(archiver, files);

    std::printf("2,000 files through the handler   %8.3f s  (%.2f ms per file)\n", handler,
                handler * 1000 / 2000);
    std::printf("the same through a shell loop     %8.3f s  (%.2f ms per file)\n", shell,
                shell * 1000 / 2000);
    std::printf("handler / shell loop              %8.3f\n", handler / shell);
    // A handler time of 5 s with 4 s inside commands prints 1.000 s and 20.0%.
    std::printf("time outside the archiver         %8.3f s  (%.1f%% of the handler's)\n",
                handler - runner.InsideCommands, 100 * (handler - runner.InsideCommands) / handler);
    std::printf(
        "completion box                    %s\n",
        boxes.Boxes.empty()
            ? "(none)"
            : static_cast<const char*>(boxes.Boxes.front().Message.BeforeFirst('\n').utf8_str()));

    // The toolkit puts off deleting a top-level window, so pending work runs once more while the
    // toolkit is still up.
    frame->Destroy();
    ProcessPendingWork();
    fs::current_path(previous);
    fs::remove_all(scratch);
    StopToolkit();
    return 0;
}
