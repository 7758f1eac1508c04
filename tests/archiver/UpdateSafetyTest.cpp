// What protects the archive a run adds to: one writer at a time, nothing left
// behind however the run ends, read-only archives refused, any file name
// usable, and every new archive checked before it replaces anything.

#include "ArchiverSupport.h"
#include "IndependentReaders.h"
#include "ScratchFolder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

std::set<std::string> ListedPaths(const std::string& archive) {
    std::set<std::string> paths;
    for (const auto& entry : ListWith7zz(archive).Entries) {
        paths.insert(entry.at("Path"));
    }
    return paths;
}

std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

pid_t Start(const Words& words, const fs::path& folder) {
    std::vector<char*> argv;
    for (const auto& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    const fs::path here = fs::current_path();
    fs::current_path(folder);
    pid_t child = -1;
    const int failed = posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    fs::current_path(here);
    return failed == 0 ? child : -1;
}

// True when the run's new archive holds bytes: a file of the folder that was
// not there before, unnamed (seen among the run's open files) or hidden.
bool NewArchiveHoldsBytes(pid_t child, const fs::path& folder,
                          const std::set<std::string>& before) {
    const auto holdsBytes = [&](const fs::path& name, const fs::path& path) {
        struct stat info {};
        return name.parent_path() == folder && before.count(name.filename().string()) == 0 &&
               ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    };
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (holdsBytes(entry.path(), entry.path())) {
            return true;
        }
    }
    const fs::path descriptors = "/proc/" + std::to_string(child) + "/fd";
    for (const auto& entry : fs::directory_iterator(descriptors, error)) {
        std::error_code unreadable;
        const fs::path target = fs::read_symlink(entry.path(), unreadable);
        if (!unreadable && holdsBytes(target, entry.path())) {
            return true;
        }
    }
    return false;
}

// A level at which a run on 48 MiB of text writes its first bytes soon and
// then goes on for a while, on two cores as on many: 7z writes nothing
// before its first chunk is done, zip soon after it starts.
const char* SlowLevel(const std::string& type) {
    return type == "7z" ? "-mx1" : "-mx5";
}

// Waits until the run is writing its new archive; false if it ended first
// or the deadline passed.
bool WaitUntilWriting(pid_t child, const fs::path& folder, const std::set<std::string>& before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Looked at, not reaped: the caller still waits for it.
        siginfo_t ended{};
        if (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            ended.si_pid != 0) {
            return false;
        }
        if (NewArchiveHoldsBytes(child, folder, before)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The second run starts while the first is writing, so without the lock it
// would read the archive the first is about to replace, and one of the two
// entries would be lost.
TEST(UpdateSafety, ArchiversAddingToOneArchiveAtOnceLoseNothing) {
    const std::string big = TextLikeContent(48 << 20, 1);
    for (const char* type : {"7z", "zip"}) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(type) + (existing ? ", archive already there" : ", new"));
            const std::string typeSwitch = std::string("-t") + type;
            ScratchFolder scratch;
            scratch.Write("a.txt", big);
            scratch.Write("a.doc", TextLikeContent(300000, 2));
            scratch.Write("a.rtf", "rich text");
            std::set<std::string> expected = {"a.txt", "a.doc"};
            if (existing) {
                ASSERT_EQ(RunArchiver({"a", "a", typeSwitch, "a.rtf"}, scratch.Path()).ExitCode, 0);
                expected.insert("a.rtf");
            }
            const pid_t first = Start(
                {ArchiverPath(), "a", "a", typeSwitch, SlowLevel(type), "a.txt"}, scratch.Path());
            ASSERT_GT(first, 0);
            const bool writing = WaitUntilWriting(first, scratch.Path(), FilesIn(scratch.Path()));
            const ProcessResult second =
                writing ? RunArchiver({"a", "a", typeSwitch, "a.doc"}, scratch.Path())
                        : ProcessResult{};
            int status = 0;
            ASSERT_EQ(::waitpid(first, &status, 0), first);
            ASSERT_TRUE(writing) << "the first run ended before it was seen writing";
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "first run: " << status;
            ASSERT_EQ(second.ExitCode, 0) << second.Errors;
            const std::string archive = scratch / (std::string("a.") + type);
            EXPECT_EQ(ListedPaths(archive), expected);
            EXPECT_TRUE(TestsCleanWith7zz(archive));
            EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
        }
    }
}

TEST(UpdateSafety, AKilledRunLeavesTheOldArchiveAsItWasAndNothingBeside) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "signals are POSIX's; Windows ends a process without telling it";
    }
    ScratchFolder scratch;
    scratch.Write("big.txt", TextLikeContent(48 << 20, 7));
    scratch.Write("big.doc", "the archive's first entry");
    for (const char* type : {"7z", "zip"}) {
        for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(type) + " " + strsignal(signal));
            const std::string archive = scratch / (std::string("big.") + type);
            fs::remove(archive);
            const std::string typeSwitch = std::string("-t") + type;
            ASSERT_EQ(RunArchiver({"a", "big", typeSwitch, "big.doc"}, scratch.Path()).ExitCode, 0);
            const std::string before = ReadFile(archive);
            const std::set<std::string> filesBefore = FilesIn(scratch.Path());

            const pid_t child =
                Start({ArchiverPath(), "a", "big", typeSwitch, SlowLevel(type), "big.txt"},
                      scratch.Path());
            ASSERT_GT(child, 0);
            // Killed once its new archive holds bytes, so there is something to clean up.
            const bool writing = WaitUntilWriting(child, scratch.Path(), filesBefore);
            ::kill(child, signal);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(writing) << "it was not seen writing before it ended";
            ASSERT_TRUE(WIFSIGNALED(status)) << "it finished before the signal";
            EXPECT_EQ(WTERMSIG(status), signal);

            EXPECT_TRUE(ReadFile(archive) == before) << "the old archive changed";
            EXPECT_EQ(FilesIn(scratch.Path()), filesBefore);
        }
    }
}

TEST(UpdateSafety, AReadOnlyArchiveIsRefusedAndLeftAsItIs) {
    for (const char* type : {"7z", "zip"}) {
        SCOPED_TRACE(type);
        ScratchFolder scratch;
        scratch.Write("a.txt", "text");
        scratch.Write("a.doc", "document");
        const std::string typeSwitch = std::string("-t") + type;
        ASSERT_EQ(RunArchiver({"a", "a", typeSwitch, "a.txt"}, scratch.Path()).ExitCode, 0);
        const std::string archive = scratch / (std::string("a.") + type);
        ::chmod(archive.c_str(), 0444);
        const std::string before = ReadFile(archive);

        const ProcessResult run = RunArchiver({"a", "a", typeSwitch, "a.doc"}, scratch.Path());
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_NE(run.Errors.find(std::string("a.") + type + ": is read-only"), std::string::npos)
            << run.Errors;
        EXPECT_TRUE(ReadFile(archive) == before);
        EXPECT_EQ(fs::status(archive).permissions(), fs::perms(0444));
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

// The new archive is created under the run's umask; the old one's mode,
// which the umask would narrow, is what it must come back with.
TEST(UpdateSafety, AnUpdatedArchiveKeepsTheModeItHad) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "permission bits are POSIX's";
    }
    const struct {
        mode_t Mode;
        mode_t Umask;
    } cases[] = {{0664, 022}, {0666, 077}, {0640, 0}};
    for (const char* type : {"7z", "zip"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << type << ", mode " << std::oct << c.Mode << ", umask " << c.Umask);
            ScratchFolder scratch;
            scratch.Write("a.txt", "text");
            scratch.Write("a.doc", "document");
            const std::string typeSwitch = std::string("-t") + type;
            ASSERT_EQ(RunArchiver({"a", "a", typeSwitch, "a.txt"}, scratch.Path()).ExitCode, 0);
            const std::string archive = scratch / (std::string("a.") + type);
            ASSERT_EQ(::chmod(archive.c_str(), c.Mode), 0);

            const mode_t previous = ::umask(c.Umask);
            const ProcessResult run = RunArchiver({"a", "a", typeSwitch, "a.doc"}, scratch.Path());
            ::umask(previous);
            ASSERT_EQ(run.ExitCode, 0) << run.Errors;
            EXPECT_EQ(ListedPaths(archive), (std::set<std::string>{"a.txt", "a.doc"}));
            EXPECT_EQ(fs::status(archive).permissions(), fs::perms(c.Mode));
        }
    }
}

TEST(UpdateSafety, AnyNameTheFileSystemTakesCanNameAnArchive) {
    // 255 bytes is the longest name most file systems take.
    const std::string base(251, 'n');
    for (const char* type : {"7z", "zip"}) {
        SCOPED_TRACE(type);
        ScratchFolder scratch;
        scratch.Write(base + ".txt", "first");
        scratch.Write(base + ".doc", "second");
        const std::string typeSwitch = std::string("-t") + type;
        for (const char* input : {".txt", ".doc", ".txt"}) {
            const ProcessResult run =
                RunArchiver({"a", base, typeSwitch, base + input}, scratch.Path());
            ASSERT_EQ(run.ExitCode, 0) << run.Errors;
        }
        const std::string archive = scratch / (base + "." + type);
        EXPECT_EQ(ListedPaths(archive), (std::set<std::string>{base + ".txt", base + ".doc"}));
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

// The archiver run in `folder` as a user who may not start another thread.
ProcessResult RunWithoutThreads(const fs::path& folder, const Words& arguments) {
    ::chmod(folder.c_str(), 0777);
    Words command = {"prlimit", "--nproc=1"};
    if (::geteuid() == 0) {
        // The process limit does not hold back root.
        command.insert(command.end(),
                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    command.push_back(ArchiverPath());
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunCollecting(command, {}, folder);
}

// Workers a run needs fail it for want of threads; an encoder's own threads
// only make it quicker, so an entry of a megabyte at Normal (one stream
// whose match finder runs on threads of its own) is written without them.
TEST(UpdateSafety, AThreadThatCannotBeStartedFailsTheRunOnlyWhereTheRunNeedsIt) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "prlimit limits Linux processes";
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "LeakSanitizer needs a thread of its own at exit, which the limit refuses";
#endif
    ScratchFolder scratch;
    // Two chunks' worth at Normal, so that a second LZMA2 worker is wanted
    // (noise: nothing repeats from far back, which would keep it one stream);
    // PPMd decodes a file this large on a second thread while it writes.
    ::chmod(scratch.Write("big.txt", Noise(20 << 20, 3)).c_str(), 0644);
    for (const Words& switches : {Words{}, Words{"-m0=PPMd"}}) {
        SCOPED_TRACE(switches.empty() ? "LZMA2" : "PPMd");
        Words arguments = {"a", "big", "big.txt"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        const ProcessResult run = RunWithoutThreads(scratch.Path(), arguments);
        EXPECT_EQ(run.ExitCode, 8) << run.Errors;
        EXPECT_NE(run.Errors.find("big.7z: cannot start a worker thread"), std::string::npos)
            << run.Errors;
        EXPECT_FALSE(fs::exists(scratch / "big.7z"));
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
    const std::string content = TextLikeContent(1 << 20, 7);
    ::chmod(scratch.Write("small.txt", content).c_str(), 0644);
    for (const char* level : {"-mx5", "-mx9"}) {
        SCOPED_TRACE(level);
        const ProcessResult run =
            RunWithoutThreads(scratch.Path(), {"a", "small", level, "small.txt"});
        ASSERT_EQ(run.ExitCode, 0) << run.Errors;
        const std::string archive = scratch / "small.7z";
        EXPECT_TRUE(TestsCleanWith7zz(archive));
        EXPECT_TRUE(ExtractWith7zz(archive, "small.txt") == content);
        fs::remove(archive);
    }
}

TEST(UpdateSafety, ANewArchiveThatFailsItsCheckReplacesNothing) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "the damaging archiver is built for Linux only";
    }
    const struct {
        Words Switches;
        const char* Archive;
    } cases[] = {
        {{"-t7z", "-m0=LZMA2"}, "a.7z"},
        {{"-t7z", "-m0=LZMA"}, "a.7z"},
        {{"-t7z", "-m0=BZip2"}, "a.7z"},
        {{"-t7z", "-m0=PPMd"}, "a.7z"},
        {{"-t7z", "-m0=Copy"}, "a.7z"},
        {{"-t7z", "-m0=Deflate"}, "a.7z"},
        {{"-tzip"}, "a.zip"},
        {{"-tzip", "-mx0"}, "a.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Switches));
        for (const bool existing : {false, true}) {
            ScratchFolder scratch;
            scratch.Write("a.doc", "small");
            scratch.Write("a.txt", TextLikeContent(400000, 9));
            Words switches = c.Switches;
            if (existing) {
                Words first = {"a", "a", "a.doc"};
                first.insert(first.begin() + 2, switches.begin(), switches.end());
                ASSERT_EQ(RunArchiver(first, scratch.Path()).ExitCode, 0);
            }
            const std::string archive = scratch / c.Archive;
            const bool existed = fs::exists(archive);
            const std::string before = existed ? ReadFile(archive) : "";

            Words words = {DAMAGING_ARCHIVER_PATH, "a", "a"};
            words.insert(words.end(), switches.begin(), switches.end());
            words.push_back("a.txt");
            const ProcessResult run = RunCollecting(words, {}, scratch.Path());
            EXPECT_EQ(run.ExitCode, 2);
            EXPECT_NE(
                run.Errors.find(std::string(c.Archive) + ": the new archive failed its check"),
                std::string::npos)
                << run.Errors;
            EXPECT_EQ(fs::exists(archive), existed);
            if (existed) {
                EXPECT_TRUE(ReadFile(archive) == before);
            }
            EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
        }
    }
}

// A fault of our own code, whatever it throws, ends the run as any failure
// does: exit 2, one line naming the archive, the old archive as it was.
TEST(UpdateSafety, AnUnexpectedExceptionEndsTheRunWithOneLineAndLeavesNothing) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "the damaging archiver is built for Linux only";
    }
    const std::pair<const char*, const char*> cases[] = {
        {"std", "a.7z: the run failed unexpectedly: a fault planted by the test\n"},
        {"int", "a.7z: the run failed unexpectedly\n"},
    };
    for (const auto& [thrown, said] : cases) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(thrown) + (existing ? ", adding to an archive" : ""));
            ScratchFolder scratch;
            scratch.Write("a.doc", "small");
            scratch.Write("a.txt", TextLikeContent(100000, 3));
            if (existing) {
                ASSERT_EQ(RunArchiver({"a", "a", "a.doc"}, scratch.Path()).ExitCode, 0);
            }
            const std::string archive = scratch / "a.7z";
            const std::string before = existing ? ReadFile(archive) : "";

            const ProcessResult run =
                RunCollecting({DAMAGING_ARCHIVER_PATH, "a", "a", "a.txt"},
                              {std::string("VARNEL_TEST_THROW=") + thrown}, scratch.Path());
            EXPECT_EQ(run.ExitCode, 2) << Joined(run);
            EXPECT_EQ(run.Errors, std::string("ERROR: ") + said);
            EXPECT_EQ(fs::exists(archive), existing);
            if (existing) {
                EXPECT_TRUE(ReadFile(archive) == before);
            }
            std::set<std::string> left = {"a.doc", "a.txt"};
            if (existing) {
                left.insert("a.7z");
            }
            EXPECT_EQ(FilesIn(scratch.Path()), left);
        }
    }
}

} // namespace
