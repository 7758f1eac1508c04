/*
 * Exercises SystemCommandRunner with real child processes: how a line becomes a program and its
 * arguments, how the ending is reported, what is kept of standard error, and in which order
 * folders are searched. The child is mostly a recorder steered by VARNEL_ variables, which it
 * inherits from the test, so they have to be set before the run. It writes its path and arguments
 * to a record that the test compares afterwards. Tests that need another ending or more output use
 * a small script or further variables.
 */
#include "ScratchFolder.h"
#include "platform/CommandRunner.h"
#include "platform/ProgramSearch.h"
#include "platform/posix/ExecutableSearch.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Puts the recording program into a folder under a chosen name and makes
// that folder the only entry of PATH for the test's lifetime.
class SystemCommandRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The folder has to exist before InstallRecorder, which copies a file into it and does not
        // create it.
        fs::create_directories(Bin);
        setenv("PATH", Bin.c_str(), 1);
        setenv("VARNEL_RECORD", Record.c_str(), 1);
        unsetenv("VARNEL_RECORD_EXIT");
    }
    void TearDown() override {
        setenv("PATH", OldPath.c_str(), 1);
        // Every variable that a test here sets is listed. One left behind would change how the
        // recorder behaves in the next test of the same process.
        for (const char* name : {"VARNEL_RECORD", "VARNEL_RECORD_EXIT", "VARNEL_RECORD_STDERR",
                                 "VARNEL_RECORD_STDERR_FILLER", "VARNEL_RECORD_SLEEP_MS"}) {
            unsetenv(name);
        }
    }
    // The second argument is the callback for the time the program runs; most tests do not need
    // one.
    CommandOutcome Run(const std::string& line) { return Runner.Run(line, {}); }
    void InstallRecorder(const std::string& name) const {
        fs::copy_file(RECORDER_PATH, fs::path(Bin) / name, fs::copy_options::overwrite_existing);
    }
    std::string Recorded() const { return ReadFile(Record); }

    // Bin and Record are initialised from Scratch, so it has to be declared before them.
    ScratchFolder Scratch;
    std::string Bin = Scratch / "bin";
    std::string Record = Scratch / "record.txt";
    std::string OldPath;
    SystemCommandRunner Runner;
};

TEST_F(SystemCommandRunnerTest, StartsTheFirstWordWithTheRemainingWordsAsArguments) {
    InstallRecorder("prog");
    const auto outcome = Run(R"("prog a "C:\my docs\a b" -mx5 "x y.txt"")");
    EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
    EXPECT_EQ(Recorded(), Bin + "/prog\nprog\na\nC:\\my docs\\a b\n-mx5\nx y.txt\n\n");
}

TEST_F(SystemCommandRunnerTest, ReportsTheExitStatus) {
    InstallRecorder("prog");
    setenv("VARNEL_RECORD_EXIT", "3", 1);
    const auto outcome = Run("prog");
    EXPECT_EQ(outcome.How, CommandOutcome::Ending::Exited);
    EXPECT_EQ(outcome.Code, 3);
    EXPECT_FALSE(outcome.Succeeded());
}

TEST_F(SystemCommandRunnerTest, AProgramKilledBySignalEndsSignalledWithThatSignal) {
    for (const int signal : {9, 15}) {
        SCOPED_TRACE(signal);
        // The shell sends the signal to itself through $$. PATH holds only Bin at this point,
        // which is enough because kill is built into the shell and /bin/sh is named in full.
        const std::string script =
            Scratch.Write("bin/dies", "#!/bin/sh\nkill -" + std::to_string(signal) + " $$\n");
        fs::permissions(script, fs::perms::owner_all);
        const auto outcome = Run("dies");
        EXPECT_EQ(outcome.How, CommandOutcome::Ending::Signalled);
        // Code is the bare signal number, so 9 is reported as 9 and not as 137, the 128 + 9 a
        // shell would give.
        EXPECT_EQ(outcome.Code, signal);
        EXPECT_FALSE(outcome.Succeeded());
    }
}

TEST_F(SystemCommandRunnerTest, AMissingProgramIsNotStartedAndSaysWhereItWasLookedFor) {
    const std::string own = RunningExecutableFolder();
    // The message has to name the folders really searched, so the lib folder is derived here from
    // the program's own folder in the same way as the search does it.
    const std::string lib = fs::path(own).parent_path().string() + "/lib/varnel";
    const std::pair<std::string, std::string> cases[] = {
        {"nosuchprogram a b", "nosuchprogram not found in " + own + ", " + lib + " or on PATH"},
        {"./nothere", "./nothere not found or not executable"},
        {"", "no program named"},
        {"   ", "no program named"},
        {"\"\"", "no program named"},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        const auto outcome = Run(line);
        EXPECT_EQ(outcome.How, CommandOutcome::Ending::NotStarted);
        EXPECT_EQ(outcome.Code, 127);
        EXPECT_EQ(outcome.Describe(), message);
    }
}

TEST_F(SystemCommandRunnerTest, KeepsTheLastLineOfStandardErrorBounded) {
    InstallRecorder("prog");
    setenv("VARNEL_RECORD_EXIT", "2", 1);
    const std::string longLine(400, 'x');
    // Trailing line breaks are skipped, so "last one\r\n\n\n" still gives the line with the text,
    // without its carriage return. An unfinished last line counts as well. A line that is too long
    // keeps its beginning, which is cut at LastLineAtMost.
    const std::pair<std::string, std::string> cases[] = {
        {"ERROR: /d/a.txt: Permission denied\n", "ERROR: /d/a.txt: Permission denied"},
        {"first\nERROR: last one\r\n\n\n", "ERROR: last one"},
        {"Command Line Error: no newline at the end", "Command Line Error: no newline at the end"},
        {longLine + "\n", longLine.substr(0, CommandOutcome::LastLineAtMost)},
        {"", ""},
    };
    for (const auto& [said, kept] : cases) {
        SCOPED_TRACE(kept.substr(0, 40));
        setenv("VARNEL_RECORD_STDERR", said.c_str(), 1);
        const auto outcome = Run("prog");
        EXPECT_EQ(outcome.Code, 2);
        EXPECT_EQ(outcome.Message, kept);
    }
}

// Our own standard error goes to a file while it lives, so that a test can
// read what the runner passed on.
class StandardErrorToFile {
public:
    explicit StandardErrorToFile(const std::string& path)
        : Saved(dup(STDERR_FILENO)), File(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
        // Replacing the descriptor itself, and not just a stream, also catches output written
        // straight to descriptor 2.
        dup2(File, STDERR_FILENO);
    }
    ~StandardErrorToFile() {
        // The old standard error is put back first; after that neither descriptor is needed.
        dup2(Saved, STDERR_FILENO);
        close(Saved);
        close(File);
    }
    // A copy would close the same two descriptors a second time.
    StandardErrorToFile(const StandardErrorToFile&) = delete;
    StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

private:
    int Saved;
    int File;
};

// A child that says much more than a pipe holds must wait for the reader,
// not lose what it says: its last line is the one that counts.
TEST_F(SystemCommandRunnerTest, AChildThatWritesAMegabyteToStandardErrorLosesNothing) {
    InstallRecorder("prog");
    // 1,100,000 bytes, far more than the 64 KiB a Linux pipe holds by default. A runner that read
    // only after the child had ended would wait for ever.
    constexpr std::size_t filler = 50000 * 22; // whole lines of 22 bytes
    setenv("VARNEL_RECORD_STDERR_FILLER", std::to_string(filler).c_str(), 1);
    setenv("VARNEL_RECORD_STDERR", "ERROR: the last line\n", 1);
    setenv("VARNEL_RECORD_EXIT", "2", 1);
    const std::string passedOn = Scratch / "stderr.txt";
    CommandOutcome outcome;
    {
        // The inner scope puts standard error back before the results are checked and the copy is
        // read.
        const StandardErrorToFile redirected(passedOn);
        outcome = Run("prog");
    }
    EXPECT_EQ(outcome.Code, 2) << "the child could not write all it had to say";
    EXPECT_EQ(outcome.Message, "ERROR: the last line");
    const std::string copy = ReadFile(passedOn);
    // The exact size, 1,100,000 + 21 bytes, shows that the whole output was passed on, although
    // only the last line is kept in Message.
    EXPECT_EQ(copy.size(), filler + std::string("ERROR: the last line\n").size());
    // One whole line of 22 bytes and the first letter of the next, which confirms the line length
    // that filler is built on.
    EXPECT_EQ(copy.substr(0, 23), "filler line 000000000\nf");
}

TEST_F(SystemCommandRunnerTest, HandsTheThreadBackWhileTheProgramRuns) {
    InstallRecorder("prog");
    setenv("VARNEL_RECORD_SLEEP_MS", "300", 1);
    int calls = 0;
    const auto outcome = Runner.Run("prog", [&calls] { ++calls; });
    EXPECT_TRUE(outcome.Succeeded());
    // 300 ms at 20 ms a call would give about 15; asking for 5 leaves room for a busy machine.
    EXPECT_GE(calls, 5) << "about one call every 20 ms";
}

TEST_F(SystemCommandRunnerTest, ShellTextInFileNamesIsPassedOnLiterallyAndRunsNothing) {
    InstallRecorder("prog");
    ScratchFolder work;
    // Declared after work and therefore destroyed before it, so the current folder is no longer
    // held there when work goes.
    const WorkingFolder here(work.Path());
    const std::string names[] = {"$(touch PWNED).txt", "`touch PWNED`.txt", "a; touch PWNED",
                                 "a && touch PWNED",   "a | touch PWNED",   "%PATH%.txt",
                                 "a > PWNED"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // A record left by the previous name must not pass for this one.
        fs::remove(Record);
        const auto outcome = Run("\"prog a \"" + name + "\"\"");
        EXPECT_TRUE(outcome.Succeeded());
        EXPECT_EQ(Recorded(), Bin + "/prog\nprog\na\n" + name + "\n\n");
        EXPECT_TRUE(fs::is_empty(work.Path())) << "something was created";
    }
}

TEST_F(SystemCommandRunnerTest, TheRunningProgramsFolderIsSearchedBeforePath) {
    // The test program's own folder holds the recorder under this name too.
    const auto own = RunningExecutableFolder();
    // The test depends on the recorder lying beside the test program; without that the search
    // would find the copy on PATH and the result would mean nothing.
    ASSERT_EQ(own, fs::path(RECORDER_PATH).parent_path().string());
    InstallRecorder("record-arguments");
    const auto outcome = Run("record-arguments x");
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(Recorded(), own + "/record-arguments\nrecord-arguments\nx\n\n");
}

// Where an installed package keeps the archiver: ../lib/varnel beside the program.
TEST_F(SystemCommandRunnerTest, TheLibFolderBesideTheProgramIsSearchedBeforePath) {
    const fs::path lib = fs::path(RunningExecutableFolder()).parent_path() / "lib" / "varnel";
    // The process number keeps test runs at the same time from sharing a name in this folder,
    // which lies outside the scratch folder.
    const std::string name = "varnel-search-test-" + std::to_string(getpid());
    const bool made = fs::create_directories(lib);
    fs::copy_file(RECORDER_PATH, lib / name);
    // A second copy on PATH gives the search a choice, and the path in the record shows that the
    // lib folder came first.
    InstallRecorder(name);
    const auto outcome = Run(name + " y");
    // The copy is removed before the checks, so it does not stay behind when one of them fails.
    fs::remove(lib / name);
    if (made) {
        fs::remove(lib);
        fs::remove(lib.parent_path());
    }
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(Recorded(), (lib / name).string() + "\n" + name + "\ny\n\n");
}

TEST_F(SystemCommandRunnerTest, AProgramNamedWithASlashIsTakenAsItIs) {
    InstallRecorder("prog");
    const auto outcome = Run(Bin + "/prog z");
    EXPECT_TRUE(outcome.Succeeded());
    // The path appears twice because the file started and argument zero are the same text here.
    EXPECT_EQ(Recorded(), Bin + "/prog\n" + Bin + "/prog\nz\n\n");
}

TEST_F(SystemCommandRunnerTest, ShutdownRunsTheSystemCommandFoundOnPath) {
    InstallRecorder("shutdown");
    const auto outcome = Runner.OrderShutdown();
    EXPECT_TRUE(outcome.Succeeded());
    // The arguments ask for a power-off in two minutes, which leaves time to cancel it.
    EXPECT_EQ(Recorded(), Bin + "/shutdown\nshutdown\n-P\n+2\n\n");
}

// Never without the recorder first on PATH: the search goes on to the
// system's own shutdown.
TEST_F(SystemCommandRunnerTest, ShutdownReportsAFailingCommand) {
    InstallRecorder("shutdown");
    setenv("VARNEL_RECORD_EXIT", "1", 1);
    EXPECT_FALSE(Runner.OrderShutdown().Succeeded());
}

} // namespace
