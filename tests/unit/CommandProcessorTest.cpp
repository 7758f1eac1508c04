/*
 * Runs whole command lines through RunCommandLine and OrderSystemShutdown and checks which program
 * started, with which arguments, and how it ended. The started program is a recorder that writes
 * what it received to the path in VARNEL_RECORD and exits with the status in VARNEL_RECORD_EXIT,
 * so the environment set by the fixture is the channel between test and child. A test therefore
 * installs the recorder and sets the variables before it runs a line, and reads the record
 * afterwards.
 */
#include "platform/CommandProcessor.h"

#include "ScratchFolder.h"
#include "platform/ProgramSearch.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Puts the recording program into a folder under a chosen name and makes
// that folder the only entry of PATH for the test's lifetime.
class CommandProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // getenv may return null, which a std::string cannot be built from. The value is copied
        // because the setenv below may invalidate the pointer.
        OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        fs::create_directories(Bin);
        setenv("PATH", Bin.c_str(), 1);
        setenv("VARNEL_RECORD", Record.c_str(), 1);
        unsetenv("VARNEL_RECORD_EXIT");
    }
    void TearDown() override {
        setenv("PATH", OldPath.c_str(), 1);
        unsetenv("VARNEL_RECORD");
        unsetenv("VARNEL_RECORD_EXIT");
    }
    void InstallRecorder(const std::string& name) const {
        fs::copy_file(RECORDER_PATH, fs::path(Bin) / name, fs::copy_options::overwrite_existing);
    }
    std::string Recorded() const { return ReadFile(Record); }

    ScratchFolder Scratch;
    // Bin and Record are built from Scratch, and members are initialised in the order they are
    // declared, so Scratch has to stay above them.
    std::string Bin = Scratch / "bin";
    std::string Record = Scratch / "record.txt";
    std::string OldPath;
};

TEST_F(CommandProcessorTest, StartsTheFirstWordWithTheRemainingWordsAsArguments) {
    InstallRecorder("prog");
    const auto outcome = RunCommandLine(R"("prog a "C:\my docs\a b" -mx5 "x y.txt"")");
    EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
    // A record holds the path that was started, then each argument on its own line beginning with
    // argument zero, then an empty line. Bin + "/prog" is thus the file found and "prog" the word
    // as typed.
    EXPECT_EQ(Recorded(), Bin + "/prog\nprog\na\nC:\\my docs\\a b\n-mx5\nx y.txt\n\n");
}

TEST_F(CommandProcessorTest, ReportsTheExitStatus) {
    InstallRecorder("prog");
    setenv("VARNEL_RECORD_EXIT", "3", 1);
    const auto outcome = RunCommandLine("prog");
    EXPECT_EQ(outcome.How, CommandOutcome::Ending::Exited);
    EXPECT_EQ(outcome.Code, 3);
    EXPECT_FALSE(outcome.Succeeded());
}

TEST_F(CommandProcessorTest, AMissingProgramIsNotStarted) {
    // Lines without a usable first word count as missing programs too: blanks give no word, and a
    // pair of quotes is empty once stripped. Each yields 127, the status shells use for a command
    // not found.
    for (const std::string line : {"nosuchprogram a b", "", "   ", "\"\"", "./nothere"}) {
        SCOPED_TRACE(line);
        const auto outcome = RunCommandLine(line);
        EXPECT_EQ(outcome.How, CommandOutcome::Ending::NotStarted);
        EXPECT_EQ(outcome.Code, 127);
    }
}

TEST_F(CommandProcessorTest, ShellTextInFileNamesIsPassedOnLiterallyAndRunsNothing) {
    InstallRecorder("prog");
    ScratchFolder work;
    const std::string names[] = {"$(touch PWNED).txt", "`touch PWNED`.txt", "a; touch PWNED",
                                 "a && touch PWNED",   "a | touch PWNED",   "%PATH%.txt",
                                 "a > PWNED"};
    const auto cwd = fs::current_path();
    // A shell that did run touch PWNED would create the file in the current folder, so an empty
    // folder is made current and checked after each name.
    fs::current_path(work.Path());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // Without this, the record of the previous name could be read as the result of this one.
        fs::remove(Record);
        const auto outcome = RunCommandLine("\"prog a \"" + name + "\"\"");
        EXPECT_TRUE(outcome.Succeeded());
        EXPECT_EQ(Recorded(), Bin + "/prog\nprog\na\n" + name + "\n\n");
        EXPECT_TRUE(fs::is_empty(work.Path())) << "something was created";
    }
    fs::current_path(cwd);
}

TEST_F(CommandProcessorTest, TheRunningProgramsFolderIsSearchedBeforePath) {
    // The test program's own folder holds the recorder under this name too.
    const auto own = RunningExecutableFolder();
    ASSERT_EQ(own, fs::path(RECORDER_PATH).parent_path().string());
    // The same name now exists on PATH as well, so the first line of the record tells which of the
    // two folders won.
    InstallRecorder("record-arguments");
    const auto outcome = RunCommandLine("record-arguments x");
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(Recorded(), own + "/record-arguments\nrecord-arguments\nx\n\n");
}

TEST_F(CommandProcessorTest, AProgramNamedWithASlashIsTakenAsItIs) {
    InstallRecorder("prog");
    const auto outcome = RunCommandLine(Bin + "/prog z");
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(Recorded(), Bin + "/prog\n" + Bin + "/prog\nz\n\n");
}

TEST_F(CommandProcessorTest, ShutdownRunsTheSystemCommandFoundOnPath) {
    InstallRecorder("shutdown");
    const auto outcome = OrderSystemShutdown();
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(Recorded(), Bin + "/shutdown\nshutdown\n-P\n+2\n\n");
}

TEST_F(CommandProcessorTest, ShutdownReportsAMissingOrFailingCommand) {
    EXPECT_EQ(OrderSystemShutdown().Code, 127);
    InstallRecorder("shutdown");
    setenv("VARNEL_RECORD_EXIT", "1", 1);
    EXPECT_FALSE(OrderSystemShutdown().Succeeded());
}

} // namespace
