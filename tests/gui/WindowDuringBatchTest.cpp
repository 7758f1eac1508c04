// The window while a batch runs real programs: alive (it repaints when
// uncovered) and deaf (what the user does meanwhile is thrown away), and
// the reasons the real archiver gives end up in the completion box. The
// archiver stand-in is the recorder, slowed down; the shutdown is the
// recorder first on PATH, never the system's.

#include "GuiSupport.h"
#include "ScopedEnvironment.h"
#include "ScratchFolder.h"
#include "StandInArchive.h"
#include "Subprocess.h"
#include "platform/CommandRunner.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>

namespace fs = std::filesystem;

namespace {

// The system's runner, with the archiver of the line replaced by a stand-in.
class StandInArchiverRunner : public CommandRunner {
public:
    explicit StandInArchiverRunner(std::string archiver) : Archiver(std::move(archiver)) {}
    CommandOutcome Run(const std::string& line, const WhileWaiting& whileWaiting) override {
        const std::string named = "\"7z.exe ";
        EXPECT_EQ(line.compare(0, named.size(), named), 0) << line;
        const CommandOutcome outcome =
            System.Run("\"" + Archiver + line.substr(named.size() - 1), whileWaiting);
        if (outcome.Succeeded()) {
            WriteTheArchiveOfTheLine(line);
        }
        return outcome;
    }
    CommandOutcome OrderShutdown() override { return System.OrderShutdown(); }

private:
    std::string Archiver;
    SystemCommandRunner System;
};

// The recorder writes one block per run; each archiver run holds the level switch once.
int CountLines(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    std::string each;
    int count = 0;
    while (std::getline(in, each)) {
        count += each == line ? 1 : 0;
    }
    return count;
}

std::string Region(const wxRect& rect) {
    return std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+" +
           std::to_string(rect.x) + "+" + std::to_string(rect.y);
}

// How many pixels of two pictures differ, as ImageMagick counts them.
long DifferingPixels(const std::string& one, const std::string& other) {
    const ProcessResult result =
        RunCollecting({"compare", "-metric", "AE", "-fuzz", "5%", one, other, "null:"});
    return std::atol(result.Errors.c_str());
}

class WindowDuringBatchTest : public ::testing::Test {
protected:
    WindowDuringBatchTest()
        : Here(Scratch.Path()), Path("PATH", (Scratch / "bin") + ":" + std::getenv("PATH")),
          Record("VARNEL_RECORD", Scratch / "record.txt"), Runner(Scratch / "bin/7z.exe") {
        fs::create_directory(Scratch.Path() / "bin");
        fs::copy_file(RECORDER_PATH, Scratch.Path() / "bin/7z.exe");
        fs::copy_file(RECORDER_PATH, Scratch.Path() / "bin/shutdown");
        Fixture.Frame().UseCommandRunner(Runner);
    }

    void Queue(int files) {
        std::vector<wxString> paths;
        for (int i = 0; i < files; ++i) {
            paths.push_back(FromBytes(Scratch.Write("files/f" + std::to_string(i) + ".txt", "x")));
        }
        DropFiles(Fixture.FileList(), paths);
    }

    // The stand-in archiver holds the batch in its first file until the user
    // (a script run with these two paths as $1 and $2) has done everything.
    // Further paths are $3 and on.
    std::vector<std::string> UserWhileHeld(const std::string& actions,
                                           const std::vector<std::string>& paths = {}) const {
        std::vector<std::string> words = {
            "sh",
            "-c",
            "i=0; until [ -e \"$1\" ]; do i=$((i+1)); [ $i -gt 600 ] && exit 3; sleep 0.1; "
            "done; " +
                actions + "; status=$?; : > \"$2\"; exit $status",
            "user",
            Started,
            Release};
        words.insert(words.end(), paths.begin(), paths.end());
        return words;
    }

    wxPoint CentreOf(const char* name) const {
        const wxRect rect = Fixture.Find<wxWindow>(name).GetScreenRect();
        return {rect.x + rect.width / 2, rect.y + rect.height / 2};
    }

    ScratchFolder Scratch;
    WorkingFolder Here;
    ScopedEnvironment Path;
    ScopedEnvironment Record;
    StandInArchiverRunner Runner;
    FrameFixture Fixture;
    const std::string Started = Scratch / "archiver-started";
    const std::string Release = Scratch / "archiver-released";
    const ScopedEnvironment StartedMark{"VARNEL_RECORD_STARTED", Started};
    const ScopedEnvironment HoldUntil{"VARNEL_RECORD_HOLD_UNTIL", Release};
};

TEST_F(WindowDuringBatchTest, ClicksAndKeysDuringABatchAreThrownAwayNotReplayed) {
    Queue(3);
    Fixture.Find<wxCheckBox>("ID_CHECKBOX1").SetValue(true);
    Fixture.Frame().Raise();
    ProcessPendingWork();
    const wxPoint start = CentreOf("ID_START_COMP");
    const wxPoint checkBox = CentreOf("ID_CHECKBOX1");
    // Clicks on Start and on the check box, and Alt+F4, while the first file runs.
    BackgroundProcess user(UserWhileHeld("xdotool mousemove " + std::to_string(start.x) + " " +
                                         std::to_string(start.y) + " click 1 click 1 mousemove " +
                                         std::to_string(checkBox.x) + " " +
                                         std::to_string(checkBox.y) + " click 1 key alt+F4"));
    ASSERT_TRUE(user.Started());
    wxWeakRef<VarnelFrame> frame(&Fixture.Frame());
    MessageBoxCatcher boxes;
    ClickStart(Fixture.Frame());
    ASSERT_TRUE(WaitUntil([&] { return user.Finished(); }, 10000));
    EXPECT_EQ(user.ExitCode(), 0) << "the clicks were not made while the batch ran";
    ProcessPendingWork(10);

    const std::string record = ReadFile(Scratch / "record.txt");
    EXPECT_EQ(CountLines(record, "-mx5"), 3) << "one batch:\n" << record;
    EXPECT_EQ(CountLines(record, Scratch / "bin/shutdown"), 1) << "one shutdown order";
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_TRUE(!frame || IsScheduledForDeletion(*frame)) << "closed by the batch's end";
}

TEST_F(WindowDuringBatchTest, ClicksDuringABatchLeaveTheWindowAsItWasAfterwards) {
    Queue(2);
    Fixture.Frame().Raise();
    ProcessPendingWork();
    const wxPoint checkBox = CentreOf("ID_CHECKBOX1");
    BackgroundProcess user(UserWhileHeld("xdotool mousemove " + std::to_string(checkBox.x) + " " +
                                         std::to_string(checkBox.y) + " click 1"));
    MessageBoxCatcher boxes;
    ClickStart(Fixture.Frame());
    ASSERT_TRUE(WaitUntil([&] { return user.Finished(); }, 10000));
    EXPECT_EQ(user.ExitCode(), 0) << "the click was not made while the batch ran";
    ProcessPendingWork(10);

    EXPECT_FALSE(Fixture.Find<wxCheckBox>("ID_CHECKBOX1").GetValue())
        << "the click on the check box was acted on";
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(CountLines(ReadFile(Scratch / "record.txt"), "-mx5"), 2);

    // Afterwards the window reacts again.
    BackgroundProcess later({"xdotool", "click", "1"});
    ASSERT_TRUE(WaitUntil(
        [&] { return later.Finished() && Fixture.Find<wxCheckBox>("ID_CHECKBOX1").GetValue(); }));
}

TEST_F(WindowDuringBatchTest, TheWindowRepaintsWhenUncoveredWhileACommandRuns) {
    Queue(1);
    Fixture.Frame().Move(100, 100);
    Fixture.Frame().Raise();
    ProcessPendingWork(10);
    // The options group: labels and choices, which the batch does not change.
    const wxRect options = Fixture.Find<wxWindow>("ID_STATICTEXT1")
                               .GetScreenRect()
                               .Union(Fixture.Find<wxWindow>("ID_CHOICE3").GetScreenRect());
    const std::string before = Scratch / "before.png";
    ASSERT_EQ(
        RunCollecting({"import", "-window", "root", "-crop", Region(options), before}).ExitCode, 0);
    const std::string red = Scratch / "red.png";
    ASSERT_EQ(RunCollecting({"convert", "-size",
                             std::to_string(options.width) + "x" + std::to_string(options.height),
                             "xc:red", red})
                  .ExitCode,
              0);

    const std::string covered = Scratch / "covered.png";
    const std::string uncovered = Scratch / "uncovered.png";
    const std::string cover =
        "-geometry +" + std::to_string(options.x - 20) + "+" + std::to_string(options.y - 20);
    // Once the batch is held in its command: covers the window, takes a picture
    // once the cover shows all red, uncovers it and takes pictures until the
    // window shows as it was before, ten seconds at most for each.
    const long area = static_cast<long>(options.width) * options.height;
    const std::string picture = "import -window root -crop " + Region(options);
    // True when two pictures differ in fewer than a twentieth of their pixels.
    const std::string alike =
        "[ \"$(compare -metric AE -fuzz 5% \"$@\" null: 2>&1 | awk '{ print ($1 < " +
        std::to_string(area / 20) + ") }')\" = 1 ]";
    const std::string actions =
        "alike() { " + alike + "; };" + " display -size " + std::to_string(options.width + 40) +
        "x" + std::to_string(options.height + 40) + " " + cover + " xc:red & cover=$!;" +
        " xdotool search --sync --onlyvisible --name ImageMagick >/dev/null;" + " i=0; until " +
        picture + " \"$4\" && alike \"$6\" \"$4\";" +
        " do i=$((i+1)); [ $i -gt 100 ] && break; sleep 0.1; done;" + " kill $cover; wait $cover;" +
        " i=0; until " + picture + " \"$5\" && alike \"$3\" \"$5\";" +
        " do i=$((i+1)); [ $i -gt 100 ] && break; sleep 0.1; done; true";
    BackgroundProcess desktop(UserWhileHeld(actions, {before, covered, uncovered, red}));
    MessageBoxCatcher boxes;
    ClickStart(Fixture.Frame());
    // The batch waited for the pictures, so they all come from while it ran.
    ASSERT_TRUE(WaitUntil([&] { return desktop.Finished(); }, 10000));
    EXPECT_EQ(desktop.ExitCode(), 0) << "the pictures were not taken while the batch ran";

    EXPECT_GT(DifferingPixels(before, covered), area / 2) << "the cover did not cover";
    EXPECT_LT(DifferingPixels(before, uncovered), area / 20)
        << "the window was not drawn again after it was uncovered";
}

TEST_F(WindowDuringBatchTest, TheBoxGivesTheRealArchiversReasons) {
    FrameFixture fixture; // with the system's runner and the built archiver
    const std::string blocked = Scratch.Write("files/blocked.txt", "x");
    fs::create_directory(Scratch.Path() / "files/blocked.7z");
    const std::string vanished = Scratch.Write("files/vanished.txt", "x");
    const std::string fine = Scratch.Write("files/fine.txt", "x");
    DropFiles(fixture.FileList(), {FromBytes(blocked), FromBytes(vanished), FromBytes(fine)});
    fs::remove(vanished);
    MessageBoxCatcher boxes;
    ClickStart(fixture.Frame());

    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Message,
              FromBytes("Batch-Compression Done!\n\n2 of 3 files could not be compressed:\n" +
                        blocked + ": ERROR: " + (Scratch / "files/blocked.7z") +
                        ": exists and is not a file\n" + vanished + ": No such file or directory"));
    EXPECT_TRUE(fs::is_regular_file(Scratch / "files/fine.7z"));
}

} // namespace
