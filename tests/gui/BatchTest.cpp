// The batch as the window drives it: the click reads the selections, the
// gauge counts the files, the box or the shutdown ends it. The batch's own
// rules are tested without a window in unit/BatchRunTest.cpp.

#include "GuiSupport.h"
#include "ScratchFolder.h"
#include "StandInArchive.h"
#include "platform/CommandRunner.h"
#include "platform/SystemLog.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>

namespace fs = std::filesystem;

namespace {

// Appends instead of replacing, so the lines of several writes stay together in the order they
// came.
class RecordingLog : public SystemLog {
public:
    void Write(const std::vector<std::string>& lines) override {
        Lines.insert(Lines.end(), lines.begin(), lines.end());
    }
    std::vector<std::string> Lines;
};

// Runs nothing but leaves the archive a line names: remembers every line and
// what the gauge showed at that moment.
class RecordingRunner : public CommandRunner {
public:
    struct Run {
        std::string Line;
        int GaugeRange;
        int GaugeValue;
    };

    // Keeps references to the gauge and the system log, so both must exist before the runner and
    // stay alive while it is used.
    RecordingRunner(wxGauge& gauge, std::string logPath, const RecordingLog& systemLog)
        : Gauge(gauge), LogPath(std::move(logPath)), SystemLogWritten(systemLog) {}

    // The run is recorded before its outcome is chosen, so failing lines count in Runs as well. A
    // line fails with status 2 if "fails" occurs anywhere in it, which is how a test picks the
    // failing file through its name; such a line leaves no archive.
    CommandOutcome Run(const std::string& line, const WhileWaiting&) override {
        Runs.push_back({line, Gauge.GetRange(), Gauge.GetValue()});
        if (line.find("fails") != std::string::npos) {
            return CommandOutcome::Exited(2, FailureLine);
        }
        WriteTheArchiveOfTheLine(line);
        return CommandOutcome::Exited(0);
    }

    // Takes a snapshot at the moment of the order. The tests read these values later to prove what
    // had already happened by then: how many commands had run, whether the command log was closed,
    // and how many lines the system log held.
    CommandOutcome OrderShutdown() override {
        ++ShutdownOrders;
        RunsBeforeShutdown = Runs.size();
        LogOpenAtShutdown = IsOpenHere(LogPath);
        SystemLogLinesAtShutdown = SystemLogWritten.Lines.size();
        return ShutdownAnswer;
    }

    // A test that wants the shutdown to fail sets this before the click; otherwise the order
    // succeeds.
    CommandOutcome ShutdownAnswer = CommandOutcome::Exited(0);
    std::string FailureLine; // what a failing command says last
    // The method Run hides the struct of the same name inside the class, so the element type needs
    // the word struct in front.
    std::vector<struct Run> Runs;
    int ShutdownOrders = 0;
    std::size_t RunsBeforeShutdown = 0;
    bool LogOpenAtShutdown = false;
    std::size_t SystemLogLinesAtShutdown = 0;

private:
    // Each entry in /proc/self/fd is a link to what that descriptor has open, so a link that leads
    // to the path means this process still holds the file.
    static bool IsOpenHere(const std::string& path) {
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            // The overload with an error code does not throw for a descriptor whose link cannot be
            // read; it returns an empty path, which does not match the log's path.
            if (fs::read_symlink(entry.path(), error) == fs::path(path)) {
                return true;
            }
        }
        return false;
    }

    wxGauge& Gauge;
    std::string LogPath;
    const RecordingLog& SystemLogWritten;
};

class BatchTest : public ::testing::Test {
protected:
    // The frame is given the recorders before any test body runs, so a click reaches neither a
    // real archiver nor a real shutdown.
    BatchTest() : Here(Scratch.Path()), Runner(Gauge(), Scratch / "command.txt", Log) {
        Fixture.Frame().UseCommandRunner(Runner);
        Fixture.Frame().UseSystemLog(Log);
    }

    wxGauge& Gauge() const { return Fixture.Find<wxGauge>("ID_GAUGE1"); }

    // Writes the files first and then drops them all at once, so they are queued in the order of
    // the names.
    void Queue(const std::vector<std::string>& names) {
        std::vector<wxString> paths;
        for (const auto& name : names) {
            paths.push_back(FromBytes(Scratch.Write(name, "content of " + name)));
        }
        DropFiles(Fixture.FileList(), paths);
    }

    // The order of these members matters, because they are constructed from top to bottom: Here
    // needs the path of Scratch, and Runner needs the gauge inside Fixture as well as Log.
    ScratchFolder Scratch;
    WorkingFolder Here;
    FrameFixture Fixture;
    RecordingLog Log;
    RecordingRunner Runner;
    MessageBoxCatcher Boxes;
};

TEST_F(BatchTest, AClickRunsTheQueueWithTheSelectionsAndTheGaugeCountsTheFiles) {
    Queue({"one.txt", "two.txt"});
    // Index 1 of the first choice is zip and index 4 of the second is Ultra; they appear in the
    // command line as -tzip and -mx9.
    Fixture.Find<wxChoice>("ID_CHOICE1").SetSelection(1);
    Fixture.Find<wxChoice>("ID_CHOICE2").SetSelection(4);
    ClickStart(Fixture.Frame());

    const std::string folder = Scratch.Path().string();
    ASSERT_EQ(Runner.Runs.size(), 2u);
    // The archive is joined to its folder with a backslash and carries no extension, while the
    // file keeps its own path. One more pair of quotes encloses everything.
    EXPECT_EQ(Runner.Runs[0].Line,
              "\"7z.exe a \"" + folder + "\\one\" -mx9 -tzip \"" + folder + "/one.txt\"\"");
    for (std::size_t i = 0; i < Runner.Runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Runner.Runs[i].GaugeRange, 2);
        // The gauge moves before the command starts: it already shows 1 of 2 while the first file
        // is being compressed, and 2 of 2 during the last.
        EXPECT_EQ(Runner.Runs[i].GaugeValue, static_cast<int>(i + 1));
    }
    // The command log must hold exactly the lines that ran, in the same order, each ended by a
    // newline.
    EXPECT_EQ(ReadFile(Scratch / "command.txt"),
              Runner.Runs[0].Line + "\n" + Runner.Runs[1].Line + "\n");
    EXPECT_EQ(Runner.ShutdownOrders, 0);

    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Message, "Batch-Compression Done!");
    EXPECT_EQ(Boxes.Boxes[0].Caption, wxMessageBoxCaptionStr);
    EXPECT_EQ(Boxes.Boxes[0].Style & (wxOK | wxCENTRE), wxOK | wxCENTRE);
    EXPECT_FALSE(Boxes.Boxes[0].Style & (wxCANCEL | wxYES_NO | wxICON_ERROR | wxICON_WARNING));
    EXPECT_FALSE(IsScheduledForDeletion(Fixture.Frame()));

    // The queue is not emptied by a batch, so the second click adds two runs to the first two. Run
    // number 2, counted from 0, is the first of the new batch, and there the gauge has started
    // over at 1.
    ClickStart(Fixture.Frame());
    EXPECT_EQ(Runner.Runs.size(), 4u) << "a second click runs the whole queue again";
    EXPECT_EQ(Runner.Runs[2].GaugeValue, 1);
}

TEST_F(BatchTest, AnEmptyQueueSetsTheGaugeToNothingAndStillReportsDone) {
    ClickStart(Fixture.Frame());

    EXPECT_TRUE(Runner.Runs.empty());
    EXPECT_EQ(Gauge().GetRange(), 0);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Message, "Batch-Compression Done!");
}

TEST_F(BatchTest, TheBoxNamesTheFilesThatFailed) {
    // FailureLine is left empty here, so the box has nothing from the command to quote and gives
    // the exit status as the reason.
    Queue({"fine.txt", "fails.txt"});
    ClickStart(Fixture.Frame());

    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Message,
              "Batch-Compression Done!\n\n1 of 2 files could not be compressed:\n" +
                  FromBytes(Scratch / "fails.txt") + ": exit status 2");
}

// The archiver writes a name in its one-line form and the box takes it off
// again; what is left of a name or a line from outside keeps to its line.
TEST_F(BatchTest, AFailureWithControlCharactersInItsNameKeepsToOneLineOfTheBox) {
    // The name holds a real escape character, whereas the shown form below spells it out as a
    // backslash followed by x1b.
    const std::string name = "fails\x1b[31m.txt";
    Queue({name});
    const std::string shown = (Scratch / "fails\\x1b[31m.txt");
    // From this line the box drops "ERROR: " and the name with its colon, since it names the file
    // itself. What remains is "gone" with a bell and an escape character, which the box must spell
    // out as \x07 and \x1b.
    Runner.FailureLine = "ERROR: " + shown + ": gone\a\x1b[0m";
    ClickStart(Fixture.Frame());

    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Message,
              "Batch-Compression Done!\n\n1 of 1 files could not be compressed:\n" +
                  FromBytes(shown) + ": gone\\x07\\x1b[0m");
}

TEST_F(BatchTest, ShutdownIsOrderedAfterTheLogIsClosedAndTheWindowClosesSilently) {
    Queue({"a.txt", "b.txt"});
    Fixture.Find<wxCheckBox>("ID_CHECKBOX1").SetValue(true);
    ClickStart(Fixture.Frame());

    EXPECT_EQ(Runner.ShutdownOrders, 1);
    // Together with the closed log this proves the order of steps: both files are done and the log
    // is closed before the shutdown is asked for.
    EXPECT_EQ(Runner.RunsBeforeShutdown, 2u);
    EXPECT_FALSE(Runner.LogOpenAtShutdown);
    EXPECT_TRUE(Boxes.Boxes.empty());
    EXPECT_TRUE(IsScheduledForDeletion(Fixture.Frame()));
    EXPECT_TRUE(Log.Lines.empty()) << "nothing failed, nothing to keep";
    // Until now the window was only marked for deletion; handling the pending work deletes it, and
    // then no top-level window may remain.
    ProcessPendingWork();
    EXPECT_TRUE(wxTopLevelWindows.IsEmpty());
}

TEST_F(BatchTest, WithFailuresTheShutdownStillGoesAheadAndTheSystemLogKeepsThem) {
    Queue({"fine.txt", "fails.txt"});
    Fixture.Find<wxCheckBox>("ID_CHECKBOX1").SetValue(true);
    ClickStart(Fixture.Frame());

    EXPECT_EQ(Runner.ShutdownOrders, 1);
    EXPECT_TRUE(Boxes.Boxes.empty());
    EXPECT_TRUE(IsScheduledForDeletion(Fixture.Frame()));
    // With no box to read before the machine goes down, the failures go to the system log: one
    // summary line, then one line for the failed file, which makes two.
    EXPECT_EQ(Log.Lines, (std::vector<std::string>{
                             "batch ended, shutdown ordered: 1 of 2 files could not be "
                             "compressed; unreadable folders left out of the queue: 0",
                             "could not compress " + (Scratch / "fails.txt") + ": exit status 2"}));
    EXPECT_EQ(Runner.SystemLogLinesAtShutdown, 2u) << "the log is written before the shutdown";
}

TEST_F(BatchTest, AShutdownThatCannotBeOrderedIsReportedAndTheWindowStays) {
    struct Case {
        CommandOutcome Answer;
        const char* Reason;
    };
    // Both rounds use the same window, which is possible only because a refused shutdown leaves it
    // open. The queue keeps its entry from the first round, so the second batch compresses a.txt
    // twice.
    for (const Case& c : {Case{CommandOutcome::NotFound(), "program not found"},
                          Case{CommandOutcome::Exited(1), "exit status 1"}}) {
        SCOPED_TRACE(c.Reason);
        Runner.ShutdownAnswer = c.Answer;
        Queue({"a.txt"});
        Fixture.Find<wxCheckBox>("ID_CHECKBOX1").SetValue(true);
        // A catcher of its own for each round, so that the count of one box refers to this click
        // alone.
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
