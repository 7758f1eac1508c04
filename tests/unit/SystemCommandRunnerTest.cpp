#include "ScratchFolder.h"
#include "platform/CommandRunner.h"
#include "platform/posix/ExecutableSearch.h"

#include <cstdlib>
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
    std::string Bin = Scratch / "bin";
    std::string Record = Scratch / "record.txt";
    std::string OldPath;
    SystemCommandRunner Runner;
};

TEST_F(SystemCommandRunnerTest, StartsTheFirstWordWithTheRemainingWordsAsArguments) {
    InstallRecorder("prog");
    const auto outcome = Runner.Run(R"("prog a "C:\my docs\a b" -mx5 "x y.txt"")");
    EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
    EXPECT_EQ(Recorded(), Bin + "/prog\nprog\na\nC:\\my docs\\a b\n-mx5\nx y.txt\n\n");
}

TEST_F(SystemCommandRunnerTest, ReportsTheExitStatus) {
    InstallRecorder("prog");
    setenv("VARNEL_RECORD_EXIT", "3", 1);
    const auto outcome = Runner.Run("prog");
    EXPECT_EQ(outcome.How, CommandOutcome::Ending::Exited);
    EXPECT_EQ(outcome.Code, 3);
    EXPECT_FALSE(outcome.Succeeded());
}

TEST_F(SystemCommandRunnerTest, AMissingProgramIsNotStarted) {
    for (const std::string line : {"nosuchprogram a b", "", "   ", "\"\"", "./nothere"}) {
        SCOPED_TRACE(line);
        const auto outcome = Runner.Run(line);
        EXPECT_EQ(outcome.How, CommandOutcome::Ending::NotStarted);
        EXPECT_EQ(outcome.Code, 127);
    }
}

TEST_F(SystemCommandRunnerTest, ShellTextInFileNamesIsPassedOnLiterallyAndRunsNothing) {
    InstallRecorder("prog");
    ScratchFolder work;
    const WorkingFolder here(work.Path());
    const std::string names[] = {"$(touch PWNED).txt", "`touch PWNED`.txt", "a; touch PWNED",
                                 "a && touch PWNED",   "a | touch PWNED",   "%PATH%.txt",
                                 "a > PWNED"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        fs::remove(Record);
        const auto outcome = Runner.Run("\"prog a \"" + name + "\"\"");
        EXPECT_TRUE(outcome.Succeeded());
        EXPECT_EQ(Recorded(), Bin + "/prog\nprog\na\n" + name + "\n\n");
        EXPECT_TRUE(fs::is_empty(work.Path())) << "something was created";
    }
}

TEST_F(SystemCommandRunnerTest, TheRunningProgramsFolderIsSearchedBeforePath) {
    // The test program's own folder holds the recorder under this name too.
    const auto own = RunningExecutableFolder();
    ASSERT_EQ(own, fs::path(RECORDER_PATH).parent_path().string());
    InstallRecorder("record-arguments");
    const auto outcome = Runner.Run("record-arguments x");
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(Recorded(), own + "/record-arguments\nrecord-arguments\nx\n\n");
}

// Where an installed package keeps the archiver: ../lib/varnel beside the program.
TEST_F(SystemCommandRunnerTest, TheLibFolderBesideTheProgramIsSearchedBeforePath) {
    const fs::path lib = fs::path(RunningExecutableFolder()).parent_path() / "lib" / "varnel";
    const std::string name = "varnel-search-test-" + std::to_string(getpid());
    const bool made = fs::create_directories(lib);
    fs::copy_file(RECORDER_PATH, lib / name);
    InstallRecorder(name);
    const auto outcome = Runner.Run(name + " y");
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
    const auto outcome = Runner.Run(Bin + "/prog z");
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(Recorded(), Bin + "/prog\n" + Bin + "/prog\nz\n\n");
}

TEST_F(SystemCommandRunnerTest, ShutdownRunsTheSystemCommandFoundOnPath) {
    InstallRecorder("shutdown");
    const auto outcome = Runner.OrderShutdown();
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(Recorded(), Bin + "/shutdown\nshutdown\n-P\n+2\n\n");
}

TEST_F(SystemCommandRunnerTest, ShutdownReportsAMissingOrFailingCommand) {
    EXPECT_EQ(Runner.OrderShutdown().Code, 127);
    InstallRecorder("shutdown");
    setenv("VARNEL_RECORD_EXIT", "1", 1);
    EXPECT_FALSE(Runner.OrderShutdown().Succeeded());
}

} // namespace
