/*
 * Runs whole batches against a recording runner and progress, then compares the command lines, the
 * log, the progress and the outcome. The fixture owns a scratch folder for the queued paths and
 * the log. RunBatch gets both recorders, and the runner looks at the progress and the log at the
 * moment a command would start, which shows the order of the batch's steps. Tests pick each
 * command's result through the Answer hook. The last test starts a real process instead, to cover
 * an end by signal.
 */
#include "batch/BatchRun.h"

#include "ScratchFolder.h"
#include "StandInArchive.h"
#include "batch/CompletionMessage.h"
#include "platform/CommandRunner.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Keeps what the batch reports. Ranges gains one count per batch, while Current holds the latest
// file number and stays 0 until a file is shown.
class RecordingProgress : public BatchProgress {
public:
    void BatchStarting(std::size_t fileCount) override { Ranges.push_back(fileCount); }
    void FileStarting(std::size_t number) override { Current = number; }
    void Waiting() override { ++Waits; }

    std::vector<std::size_t> Ranges;
    std::size_t Current = 0;
    int Waits = 0;
};

// Runs nothing: remembers every line, the file the progress was showing and
// what the log held when the command would have started, and leaves the
// archive a successful command names, unless told not to.
class RecordingRunner : public CommandRunner {
public:
    struct Run {
        std::string Line;
        std::size_t FileShown;
        std::string LogBefore;
    };

    RecordingRunner(const RecordingProgress& progress, std::string logPath)
        : Progress(progress), LogPath(std::move(logPath)) {}

    CommandOutcome Run(const std::string& line, const WhileWaiting& whileWaiting) override {
        // Recorded before the answer is asked for, so the entry shows the state at the start of
        // the command. The log is read back from disk, so a line still held in a buffer would be
        // missing here.
        Runs.push_back({line, Progress.Current, ReadFile(LogPath)});
        // Two calls per command make the count predictable: three commands give 6 waits.
        whileWaiting();
        whileWaiting();
        const CommandOutcome outcome = Answer(line);
        if (WritesArchives && outcome.Succeeded()) {
            WriteTheArchiveOfTheLine(line);
        }
        return outcome;
    }
    CommandOutcome OrderShutdown() override {
        ADD_FAILURE() << "the batch never orders the shutdown itself";
        return CommandOutcome::NotFound();
    }

    // Tests replace this to choose an outcome from the line. By default a command exits with
    // status 0.
    std::function<CommandOutcome(const std::string&)> Answer = [](const std::string&) {
        return CommandOutcome::Exited(0);
    };
    bool WritesArchives = true;
    // The word struct is needed because the member function Run hides the type of the same name.
    std::vector<struct Run> Runs;

private:
    const RecordingProgress& Progress;
    std::string LogPath;
};

class BatchRunTest : public ::testing::Test {
protected:
    // Only joins the names to the scratch folder. No files are created, so the queued paths need
    // not exist.
    wxArrayString Queue(const std::vector<std::string>& names) const {
        wxArrayString queue;
        for (const auto& name : names) {
            queue.Add(wxString::FromUTF8(Scratch / name));
        }
        return queue;
    }
    // Selections 0, 2 and 1 give -t7z, -mx5 and -m0=LZMA2, the switches that DefaultLine spells
    // out.
    BatchOutcome Run(const wxArrayString& queue,
                     const CompressionSwitches& switches = SwitchesFromSelections(0, 2, 1)) {
        return RunBatch(queue, switches, Runner, Progress, LogPath);
    }
    std::string Log() const { return ReadFile(LogPath); }

    // The default line for a file of the scratch folder.
    std::string DefaultLine(const std::string& name, const std::string& base) const {
        // The archive is joined to the folder with a backslash and the source with a slash, so
        // b.txt gives folder\b and folder/b.txt. One more pair of quotes encloses the whole
        // command.
        const std::string folder = Scratch.Path().string();
        return "\"7z.exe a \"" + folder + "\\" + base + "\" -mx5 -m0=LZMA2 -t7z \"" + folder + "/" +
               name + "\"\"";
    }

    // The order of these members matters: LogPath is built from Scratch, and Runner is given both
    // Progress and LogPath.
    ScratchFolder Scratch;
    std::string LogPath = Scratch / "command.txt";
    RecordingProgress Progress;
    RecordingRunner Runner{Progress, LogPath};
};

TEST_F(BatchRunTest, RunsEachFileInQueueOrderAndLogsEveryLineItRan) {
    const BatchOutcome outcome = Run(Queue({"b.txt", "a.tar.gz", "README"}));

    // Just the last extension is cut for the archive, so a.tar.gz gives a.tar, and README keeps
    // its whole name.
    const std::vector<std::string> expected = {DefaultLine("b.txt", "b"),
                                               DefaultLine("a.tar.gz", "a.tar"),
                                               DefaultLine("README", "README")};
    ASSERT_EQ(Runner.Runs.size(), expected.size());
    std::string logged;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Runner.Runs[i].Line, expected[i]);
        EXPECT_EQ(Runner.Runs[i].FileShown, i + 1) << "the file is shown before its command runs";
        // Extended before the comparison, because the log must already hold this command's own
        // line when it starts.
        logged += expected[i] + "\n";
        EXPECT_EQ(Runner.Runs[i].LogBefore, logged) << "the line is on disk before it runs";
    }
    EXPECT_EQ(Progress.Waits, 6) << "the window is kept alive while each command runs";
    EXPECT_EQ(Progress.Ranges, std::vector<std::size_t>{3});
    EXPECT_EQ(Log(), logged);
    EXPECT_EQ(outcome.FileCount, 3u);
    EXPECT_TRUE(outcome.AllSucceeded());
}

TEST_F(BatchRunTest, EveryBatchAppendsBehindWhatTheLogHeld) {
    // Text from before the first batch shows whether opening the log truncates it.
    Scratch.Write("command.txt", "kept from before\n");
    const wxArrayString queue = Queue({"one.txt", "two.txt"});
    Run(queue);
    // Selections 1, 4 and 1 give -mx9 and -tzip; the method is left out for zip.
    Run(queue, SwitchesFromSelections(1, 4, 1));

    const std::string folder = Scratch.Path().string();
    const std::string zipOne =
        "\"7z.exe a \"" + folder + "\\one\" -mx9 -tzip \"" + folder + "/one.txt\"\"";
    const std::string zipTwo =
        "\"7z.exe a \"" + folder + "\\two\" -mx9 -tzip \"" + folder + "/two.txt\"\"";
    EXPECT_EQ(Log(), "kept from before\n" + DefaultLine("one.txt", "one") + "\n" +
                         DefaultLine("two.txt", "two") + "\n" + zipOne + "\n" + zipTwo + "\n");
    EXPECT_EQ(Progress.Ranges, (std::vector<std::size_t>{2, 2}));
    EXPECT_EQ(Runner.Runs.size(), 4u);
    EXPECT_EQ(Runner.Runs[2].FileShown, 1u) << "a second batch counts from 1 again";
}

TEST_F(BatchRunTest, AnEmptyQueueRunsNothingAndStillCreatesTheLog) {
    const BatchOutcome outcome = Run(wxArrayString());

    EXPECT_TRUE(Runner.Runs.empty());
    EXPECT_EQ(Progress.Ranges, std::vector<std::size_t>{0});
    EXPECT_EQ(Progress.Current, 0u) << "no file is shown";
    EXPECT_TRUE(fs::exists(LogPath));
    EXPECT_EQ(Log(), "");
    EXPECT_TRUE(outcome.AllSucceeded());
}

TEST_F(BatchRunTest, ALogThatCannotBeOpenedStillLetsEveryCommandRun) {
    // A folder at the log's path makes opening it for writing fail.
    fs::create_directory(LogPath);
    const BatchOutcome outcome = Run(Queue({"a.txt", "b.txt"}));

    EXPECT_EQ(Runner.Runs.size(), 2u);
    EXPECT_TRUE(fs::is_directory(LogPath));
    EXPECT_TRUE(outcome.AllSucceeded());
}

TEST_F(BatchRunTest, FailedCommandsAreKeptInQueueOrderWithTheirReasons) {
    const std::string b = Scratch / "b.txt";
    // The slash and the extension match the source path alone, since the archive is joined with a
    // backslash and has lost its .txt.
    Runner.Answer = [&](const std::string& line) {
        if (line.find("/b.txt") != std::string::npos) {
            return CommandOutcome::Exited(2, "ERROR: " + b + ": Permission denied");
        }
        if (line.find("/c.txt") != std::string::npos) {
            return CommandOutcome::NotFound("7z.exe not found in /opt/bin or on PATH");
        }
        if (line.find("/d.txt") != std::string::npos) {
            return CommandOutcome::Exited(8);
        }
        return CommandOutcome::Exited(0);
    };
    const wxArrayString queue = Queue({"a.txt", "b.txt", "c.txt", "d.txt"});
    const BatchOutcome outcome = Run(queue);

    EXPECT_EQ(outcome.FileCount, 4u);
    ASSERT_EQ(outcome.Failures.size(), 3u);
    // The first reason has lost the prefix that names b.txt. The last command said nothing, so its
    // status stands in for a message.
    const wxString reasons[] = {"Permission denied", "7z.exe not found in /opt/bin or on PATH",
                                "exit status 8"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // a.txt succeeds, so failure i belongs to queue entry i + 1.
        EXPECT_EQ(outcome.Failures[i].Path, queue[i + 1]);
        EXPECT_EQ(outcome.Failures[i].Reason, reasons[i]);
    }
}

TEST(FailureReason, IsWhatTheArchiverSaidLessTheFileItNames) {
    const std::string file = "/home/ann/a.txt";
    // The prefix is cut when it names the source file itself, so the message about a.7z stays
    // whole. With no message the exit status is given. An end by signal is reported as such, even
    // though half a line had been printed.
    const struct {
        CommandOutcome Outcome;
        std::string Expected;
    } cases[] = {
        {CommandOutcome::Exited(2, "ERROR: /home/ann/a.txt: Permission denied"),
         "Permission denied"},
        {CommandOutcome::Exited(2, "ERROR: /home/ann/a.7z: Read-only file system"),
         "ERROR: /home/ann/a.7z: Read-only file system"},
        {CommandOutcome::Exited(7, "Command Line Error: Unsupported method"),
         "Command Line Error: Unsupported method"},
        {CommandOutcome::Exited(2), "exit status 2"},
        {{CommandOutcome::Ending::Signalled, 9, "ERROR: half a line"}, "ended by signal 9"},
        {CommandOutcome::NotFound("7z.exe not found in /usr/bin or on PATH"),
         "7z.exe not found in /usr/bin or on PATH"},
        {CommandOutcome::NotFound(), "program not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(FailureReason(c.Outcome, file), c.Expected);
    }
    // The archiver writes the name in its one-line form.
    EXPECT_EQ(FailureReason(CommandOutcome::Exited(2, "ERROR: /d/r\\x1b[31m\\xff.txt: gone"),
                            "/d/r\x1b[31m\xff.txt"),
              "gone");
}

TEST_F(BatchRunTest, APathThatWouldChangeTheLineIsNeitherRunNorLogged) {
    // Four refused names stand between two good ones, so the batch has to carry on past each
    // refusal to reach last.txt. The line feed and the carriage return share one reason.
    const wxArrayString queue = Queue({"fine.txt", "say \"hi\".txt", "two\nlines.txt",
                                       "carriage\r.txt", "..\\up.txt", "last.txt"});
    const BatchOutcome outcome = Run(queue);

    ASSERT_EQ(Runner.Runs.size(), 2u);
    EXPECT_EQ(Runner.Runs[0].Line, DefaultLine("fine.txt", "fine"));
    EXPECT_EQ(Runner.Runs[1].Line, DefaultLine("last.txt", "last"));
    EXPECT_EQ(Runner.Runs[1].FileShown, 6u) << "refused files still count on the progress";
    EXPECT_EQ(Log(),
              DefaultLine("fine.txt", "fine") + "\n" + DefaultLine("last.txt", "last") + "\n");
    const char* reasons[] = {"the name holds a double quote", "the name holds a line break",
                             "the name holds a line break", "the name holds a backslash"};
    ASSERT_EQ(outcome.Failures.size(), std::size(reasons));
    for (std::size_t i = 0; i < std::size(reasons); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcome.Failures[i].Path, queue[i + 1]);
        EXPECT_EQ(outcome.Failures[i].Reason, reasons[i]);
    }
}

TEST_F(BatchRunTest, ACommandThatEndsWellButLeavesNoArchiveFailsNamingTheArchive) {
    Runner.WritesArchives = false;
    // The runner's own writing is off, so written.txt is the one file that gets an archive,
    // although every command reports status 0.
    Runner.Answer = [](const std::string& line) {
        if (line.find("/written.txt") != std::string::npos) {
            WriteTheArchiveOfTheLine(line);
        }
        return CommandOutcome::Exited(0);
    };
    // A folder at the archive's name would satisfy a bare existence check, so the batch has to ask
    // for a file.
    fs::create_directory(Scratch / "folder.7z");
    fs::create_directory(Scratch / "folder.zip");
    const std::string folder = Scratch.Path().string();
    const struct {
        CompressionSwitches Switches;
        const char* Extension;
    } cases[] = {{SwitchesFromSelections(0, 2, 1), ".7z"},
                 {SwitchesFromSelections(1, 2, 1), ".zip"}};
    // Each round has its own extension, so archives left by the first do not count in the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Extension);
        const std::string suffix = c.Extension;
        // This file is there before the batch starts and no command replaces it, so finding a
        // regular file under the right name is not enough to count as success.
        Scratch.Write("untouched" + suffix, "the archive from before");
        const wxArrayString queue =
            Queue({"written.txt", "killed.txt", "folder.txt", "untouched.txt"});
        const BatchOutcome outcome = Run(queue, c.Switches);

        EXPECT_TRUE(fs::is_regular_file(folder + "/written" + suffix));
        ASSERT_EQ(outcome.Failures.size(), 3u);
        EXPECT_EQ(outcome.Failures[0].Path, queue[1]);
        EXPECT_EQ(outcome.Failures[0].Reason,
                  "the archiver ended without writing " + folder + "/killed" + suffix);
        EXPECT_EQ(outcome.Failures[1].Path, queue[2]);
        EXPECT_EQ(outcome.Failures[1].Reason,
                  "the archiver ended without writing " + folder + "/folder" + suffix)
            << "a folder of that name is no archive";
        EXPECT_EQ(outcome.Failures[2].Reason,
                  "the archiver ended without writing " + folder + "/untouched" + suffix)
            << "the archive that was there before is not the one asked for";
    }
}

TEST_F(BatchRunTest, AFileThatChangedWhileReadIsAWarningOnlyWhenItsArchiveWasWritten) {
    const std::string said =
        ": changed while it was being compressed; its archive holds what was read";
    Runner.WritesArchives = false;
    Runner.Answer = [&](const std::string& line) {
        const bool writes = line.find("/unwritten.txt") == std::string::npos;
        if (writes) {
            WriteTheArchiveOfTheLine(line);
        }
        // The warning names the queued file itself, except for other.txt, whose warning is about
        // x.txt.
        const std::string name = line.find("/other.txt") != std::string::npos   ? "x.txt"
                                 : line.find("/grew.txt") != std::string::npos  ? "grew.txt"
                                 : line.find("/fatal.txt") != std::string::npos ? "fatal.txt"
                                                                                : "unwritten.txt";
        const int code = name == "fatal.txt" ? 2 : 1;
        return CommandOutcome::Exited(code, "WARNING: " + (Scratch / name) + said);
    };
    const wxArrayString queue = Queue({"grew.txt", "other.txt", "fatal.txt", "unwritten.txt"});
    const BatchOutcome outcome = Run(queue);

    // grew.txt meets all three conditions: status 1, a warning about itself and a written archive.
    // Each of the others breaks exactly one: other.txt the name, fatal.txt the status and
    // unwritten.txt the archive.
    ASSERT_EQ(outcome.Warnings.size(), 1u);
    EXPECT_EQ(outcome.Warnings[0].Path, queue[0]);
    // Dropping two characters removes the colon and space that join the text to the file's name.
    EXPECT_EQ(outcome.Warnings[0].Reason, said.substr(2));
    ASSERT_EQ(outcome.Failures.size(), 3u) << "only the file's own warning with status 1 is one";
    EXPECT_EQ(outcome.Failures[0].Reason, "WARNING: " + (Scratch / "x.txt") + said);
    EXPECT_EQ(outcome.Failures[1].Reason, "WARNING: " + (Scratch / "fatal.txt") + said);
    EXPECT_EQ(outcome.Failures[2].Reason,
              "the archiver ended without writing " + (Scratch / "unwritten.7z"));
}

// The system's runner, with the archiver replaced by a script that kills
// itself, as a killed 7z.exe would end.
class SelfKillingArchiver : public CommandRunner {
public:
    explicit SelfKillingArchiver(std::string script) : Script(std::move(script)) {}
    CommandOutcome Run(const std::string& line, const WhileWaiting& whileWaiting) override {
        // The prefix is 8 characters long, and the cut starts at 7 to keep its final space. The
        // line "7z.exe a ... thus becomes "script a ..., with the opening quote put back and the
        // rest untouched.
        const std::string named = "\"7z.exe ";
        EXPECT_EQ(line.compare(0, named.size(), named), 0) << line;
        return System.Run("\"" + Script + line.substr(named.size() - 1), whileWaiting);
    }
    CommandOutcome OrderShutdown() override { return CommandOutcome::NotFound(); }

private:
    std::string Script;
    SystemCommandRunner System;
};

TEST(BatchRunSignal, AnArchiverKilledBySignalIsNamedInTheBoxWithTheSignal) {
    ScratchFolder scratch;
    // In the shell $$ is its own process number, so the script ends itself with SIGKILL, signal 9,
    // and writes no archive.
    const std::string script = scratch.Write("bin/killed-archiver", "#!/bin/sh\nkill -KILL $$\n");
    fs::permissions(script, fs::perms::owner_all);
    const std::string file = scratch.Write("notes.txt", "text");
    wxArrayString queue;
    queue.Add(wxString::FromUTF8(file));
    SelfKillingArchiver runner(script);
    RecordingProgress progress;

    const BatchOutcome outcome =
        RunBatch(queue, SwitchesFromSelections(0, 2, 1), runner, progress, scratch / "command.txt");

    ASSERT_EQ(outcome.Failures.size(), 1u);
    EXPECT_EQ(outcome.Failures[0].Reason, "ended by signal 9");
    // The reason must also reach the text shown after the batch, behind the path of its file.
    const wxString box = CompletionMessage(outcome);
    EXPECT_NE(box.Find(wxString::FromUTF8(file + ": ended by signal 9")), wxNOT_FOUND) << box;
    EXPECT_FALSE(fs::exists(scratch / "notes.7z"));
}

} // namespace
