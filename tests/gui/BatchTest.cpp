#include "GuiSupport.h"
#include "ScratchFolder.h"
#include "platform/CommandRunner.h"

#include <dirent.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>

namespace fs = std::filesystem;

namespace {

// Runs nothing: remembers every line and what the window showed at that moment.
class RecordingRunner : public CommandRunner {
public:
    struct Run {
        std::string Line;
        int GaugeRange;
        int GaugeValue;
    };

    RecordingRunner(wxGauge& gauge, std::string logPath)
        : Gauge(gauge), LogPath(std::move(logPath)) {}

    CommandOutcome Run(const std::string& line) override {
        Runs.push_back({line, Gauge.GetRange(), Gauge.GetValue()});
        return Answer(line);
    }

    CommandOutcome OrderShutdown() override {
        ++ShutdownOrders;
        RunsBeforeShutdown = Runs.size();
        LogOpenAtShutdown = IsOpenHere(LogPath);
        return ShutdownAnswer;
    }

    std::function<CommandOutcome(const std::string&)> Answer = [](const std::string&) {
        return CommandOutcome::Exited(0);
    };
    CommandOutcome ShutdownAnswer = CommandOutcome::Exited(0);

    std::vector<struct Run> Runs;
    int ShutdownOrders = 0;
    std::size_t RunsBeforeShutdown = 0;
    bool LogOpenAtShutdown = false;

private:
    static bool IsOpenHere(const std::string& path) {
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (fs::read_symlink(entry.path(), error) == fs::path(path)) {
                return true;
            }
        }
        return false;
    }

    wxGauge& Gauge;
    std::string LogPath;
};

wxWindow& FileListOf(VarnelFrame& frame) {
    return *wxWindow::FindWindowById(VarnelFrame::ID_TEXTCTRL1, &frame);
}

// The command log lands in the working directory, so each test gets its own.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : Previous(fs::current_path()) {
        fs::current_path(folder);
    }
    ~WorkingFolder() { fs::current_path(Previous); }

private:
    fs::path Previous;
};

class BatchTest : public ::testing::Test {
protected:
    BatchTest() : Here(Scratch.Path()), Runner(Gauge(), Scratch / "command.txt") {
        Fixture.Frame().UseCommandRunner(Runner);
    }

    wxGauge& Gauge() const { return Fixture.Find<wxGauge>("ID_GAUGE1"); }

    void Queue(const std::vector<std::string>& names) {
        std::vector<wxString> paths;
        for (const auto& name : names) {
            paths.push_back(FromBytes(Scratch.Write(name, "content of " + name)));
        }
        DropFiles(FileListOf(Fixture.Frame()), paths);
    }

    std::string Log() const { return ReadFile(Scratch / "command.txt"); }

    // The default line for a file of the scratch folder, as the archiver gets it.
    std::string DefaultLine(const std::string& name, const std::string& base) const {
        const std::string folder = Scratch.Path().string();
        return "\"7z.exe a \"" + folder + "\\" + base + "\" -mx5 -m0=LZMA2 -t7z \"" + folder + "/" +
               name + "\"\"";
    }

    ScratchFolder Scratch;
    WorkingFolder Here;
    FrameFixture Fixture;
    RecordingRunner Runner;
    MessageBoxCatcher Boxes;
};

TEST_F(BatchTest, RunsEachFileInOrderAndLogsEveryLine) {
    Queue({"b.txt", "a.tar.gz", "README"});
    ClickStart(Fixture.Frame());

    const std::vector<std::string> expected = {DefaultLine("b.txt", "b"),
                                               DefaultLine("a.tar.gz", "a.tar"),
                                               DefaultLine("README", "README")};
    ASSERT_EQ(Runner.Runs.size(), 3u);
    std::string logged;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Runner.Runs[i].Line, expected[i]);
        EXPECT_EQ(Runner.Runs[i].GaugeRange, 3);
        EXPECT_EQ(Runner.Runs[i].GaugeValue, static_cast<int>(i + 1));
        logged += expected[i] + "\n";
    }
    EXPECT_EQ(Log(), logged);
    EXPECT_EQ(Runner.ShutdownOrders, 0);

    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Message, "Batch-Compression Done!");
    EXPECT_EQ(Boxes.Boxes[0].Caption, wxMessageBoxCaptionStr);
    EXPECT_EQ(Boxes.Boxes[0].Style & (wxOK | wxCENTRE), wxOK | wxCENTRE);
    EXPECT_FALSE(Boxes.Boxes[0].Style & (wxCANCEL | wxYES_NO | wxICON_ERROR | wxICON_WARNING));
    EXPECT_FALSE(IsScheduledForDeletion(Fixture.Frame()));
}

TEST_F(BatchTest, EveryBatchAppendsTheWholeQueueBehindWhatTheLogHeld) {
    Scratch.Write("command.txt", "kept from before\n");
    Queue({"one.txt", "two.txt"});
    ClickStart(Fixture.Frame());

    Fixture.Find<wxChoice>("ID_CHOICE1").SetSelection(1);
    Fixture.Find<wxChoice>("ID_CHOICE2").SetSelection(4);
    ClickStart(Fixture.Frame());

    const std::string folder = Scratch.Path().string();
    const std::string zipOne =
        "\"7z.exe a \"" + folder + "\\one\" -mx9 -tzip \"" + folder + "/one.txt\"\"";
    const std::string zipTwo =
        "\"7z.exe a \"" + folder + "\\two\" -mx9 -tzip \"" + folder + "/two.txt\"\"";
    EXPECT_EQ(Log(), "kept from before\n" + DefaultLine("one.txt", "one") + "\n" +
                         DefaultLine("two.txt", "two") + "\n" + zipOne + "\n" + zipTwo + "\n");
    EXPECT_EQ(Runner.Runs.size(), 4u);
    EXPECT_EQ(Boxes.Boxes.size(), 2u);
}

TEST_F(BatchTest, AnEmptyQueueRunsNothingAndStillReportsDone) {
    ClickStart(Fixture.Frame());

    EXPECT_TRUE(Runner.Runs.empty());
    EXPECT_EQ(Gauge().GetRange(), 0);
    EXPECT_TRUE(fs::exists(Scratch / "command.txt")) << "the log is created even so";
    EXPECT_EQ(Log(), "");
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Message, "Batch-Compression Done!");
}

TEST_F(BatchTest, ALogThatCannotBeOpenedStillLetsEveryCommandRun) {
    fs::create_directory(Scratch / "command.txt");
    Queue({"a.txt", "b.txt"});
    ClickStart(Fixture.Frame());

    EXPECT_EQ(Runner.Runs.size(), 2u);
    EXPECT_TRUE(fs::is_directory(Scratch / "command.txt"));
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Message, "Batch-Compression Done!");
}

TEST_F(BatchTest, FailedCommandsAreNamedInTheCompletionBox) {
    struct Case {
        const char* Note;
        int Files;
        std::function<bool(std::size_t)> Fails; // by 0-based position in the queue
        std::string Tail;                       // what follows the failure count
    };
    const auto folder = Scratch.Path().string();
    const Case cases[] = {
        {"one of three", 3, [](std::size_t i) { return i == 1; },
         "1 of 3 files could not be compressed:\n" + folder + "/f01.txt"},
        {"all of twelve, ten named", 12, [](std::size_t) { return true; },
         [&] {
             std::string names = "12 of 12 files could not be compressed:";
             for (int i = 0; i < 10; ++i) {
                 names += "\n" + folder + "/f0" + std::to_string(i) + ".txt";
             }
             return names + "\n... and 2 more.";
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        FrameFixture fixture;
        RecordingRunner runner(fixture.Find<wxGauge>("ID_GAUGE1"), Scratch / "command.txt");
        fixture.Frame().UseCommandRunner(runner);
        std::vector<wxString> paths;
        for (int i = 0; i < c.Files; ++i) {
            const std::string name = std::string("f") + (i < 10 ? "0" : "") + std::to_string(i);
            paths.push_back(FromBytes(Scratch.Write(name + ".txt", name)));
        }
        std::size_t position = 0;
        runner.Answer = [&](const std::string&) {
            return c.Fails(position++) ? CommandOutcome::Exited(2) : CommandOutcome::Exited(0);
        };
        DropFiles(FileListOf(fixture.Frame()), paths);
        MessageBoxCatcher boxes;
        ClickStart(fixture.Frame());

        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Message, "Batch-Compression Done!\n\n" + c.Tail);
        EXPECT_EQ(boxes.Boxes[0].Caption, wxMessageBoxCaptionStr);
    }
}

TEST_F(BatchTest, APathThatWouldChangeTheLineIsNeitherRunNorLogged) {
    Queue({"fine.txt", "say \"hi\".txt", "two\nlines.txt", "carriage\r.txt", "last.txt"});
    ClickStart(Fixture.Frame());

    ASSERT_EQ(Runner.Runs.size(), 2u);
    EXPECT_EQ(Runner.Runs[0].Line, DefaultLine("fine.txt", "fine"));
    EXPECT_EQ(Runner.Runs[1].Line, DefaultLine("last.txt", "last"));
    EXPECT_EQ(Runner.Runs[1].GaugeValue, 5) << "skipped files still count on the gauge";
    EXPECT_EQ(Log(),
              DefaultLine("fine.txt", "fine") + "\n" + DefaultLine("last.txt", "last") + "\n");
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    const wxString folder = FromBytes(Scratch.Path().string());
    EXPECT_EQ(Boxes.Boxes[0].Message,
              "Batch-Compression Done!\n\n3 of 5 files could not be compressed:\n" + folder +
                  "/say \"hi\".txt\n" + folder + "/two\nlines.txt\n" + folder + "/carriage\r.txt");
}

TEST_F(BatchTest, ShutdownIsOrderedAfterTheLogIsClosedAndTheWindowClosesSilently) {
    Queue({"a.txt", "b.txt"});
    Fixture.Find<wxCheckBox>("ID_CHECKBOX1").SetValue(true);
    ClickStart(Fixture.Frame());

    EXPECT_EQ(Runner.ShutdownOrders, 1);
    EXPECT_EQ(Runner.RunsBeforeShutdown, 2u);
    EXPECT_FALSE(Runner.LogOpenAtShutdown);
    EXPECT_TRUE(Boxes.Boxes.empty());
    EXPECT_TRUE(IsScheduledForDeletion(Fixture.Frame()));
    ProcessPendingWork();
    EXPECT_TRUE(wxTopLevelWindows.IsEmpty());
}

TEST_F(BatchTest, AShutdownThatCannotBeOrderedIsReportedAndTheWindowStays) {
    struct Case {
        CommandOutcome Answer;
        const char* Reason;
    };
    for (const Case& c : {Case{CommandOutcome::NotFound(), "program not found"},
                          Case{CommandOutcome::Exited(1), "exit status 1"}}) {
        SCOPED_TRACE(c.Reason);
        Runner.ShutdownAnswer = c.Answer;
        Runner.Answer = [](const std::string&) { return CommandOutcome::Exited(0); };
        Queue({"a.txt"});
        Fixture.Find<wxCheckBox>("ID_CHECKBOX1").SetValue(true);
        MessageBoxCatcher boxes;
        ClickStart(Fixture.Frame());

        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Message,
                  wxString("Batch-Compression Done!\n\nThe shutdown could not be ordered (") +
                      c.Reason + ").");
        EXPECT_FALSE(IsScheduledForDeletion(Fixture.Frame()));
    }
}

} // namespace
