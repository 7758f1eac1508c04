// A file that changes while the archiver reads it (a log still being
// written) is archived as the run found it, and the run says so: exit status 1
// and a warning line naming the file, never a silent success.

#include "ArchiverSupport.h"
#include "ScratchFolder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace {

// Tells when a process opens a file. Watching starts before the run does,
// so that a run that opens the file at once is not missed.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : Watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(Watch, 0);
        EXPECT_GE(::inotify_add_watch(Watch, path.c_str(), IN_OPEN), 0);
    }
    ~OpenWatch() { ::close(Watch); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // Returns once the file has been opened, or the run has ended.
    void Wait(const std::atomic<bool>& runEnded) const {
        alignas(inotify_event) char events[4096];
        while (!runEnded && ::read(Watch, events, sizeof events) <= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

private:
    int Watch;
};

TEST(ChangedInput, AFileThatGrowsWhileReadIsArchivedAsItWasWithAWarningAndStatusOne) {
    for (const char* type : {"7z", "zip"}) {
        SCOPED_TRACE(type);
        ScratchFolder scratch;
        const std::string start = TextLikeContent(40 << 20, 3);
        scratch.Write("grow.log", start);
        // Once the run opens the log, it grows faster than any level
        // compresses, up to a cap: a run that read on to the file's end would
        // read all of it, and without the cap would never end.
        constexpr std::size_t Cap = std::size_t{256} << 20;
        const std::string block = TextLikeContent(1 << 20, 4);
        std::ofstream log(scratch / "grow.log", std::ios::binary | std::ios::app);
        const OpenWatch opened(scratch / "grow.log");
        std::atomic<bool> runEnded{false};
        std::thread writer([&] {
            opened.Wait(runEnded);
            for (std::size_t appended = 0; !runEnded && appended < Cap; appended += block.size()) {
                log.write(block.data(), static_cast<std::streamsize>(block.size()));
                log.flush();
            }
        });
        const ProcessResult run = RunArchiver(
            {"a", "grow", std::string("-t") + type, "-mx1", "grow.log"}, scratch.Path());
        runEnded = true;
        writer.join();

        EXPECT_EQ(run.ExitCode, 1) << Joined(run);
        EXPECT_NE(run.Errors.find("WARNING: grow.log: changed while it was being compressed; its "
                                  "archive holds what was read"),
                  std::string::npos)
            << Joined(run);
        const std::string archive = scratch / (std::string("grow.") + type);
        ASSERT_TRUE(TestsCleanWith7zz(archive));
        const std::string archived = ExtractWith7zz(archive, "grow.log");
        const std::string now = ReadFile(scratch / "grow.log");
        EXPECT_GE(archived.size(), start.size());
        EXPECT_LT(archived.size(), start.size() + Cap / 2)
            << "the entry holds the file as the run found it, not what it grew to while read";
        EXPECT_TRUE(now.compare(0, archived.size(), archived) == 0)
            << "the entry holds what was read: the file as it was, or a part of what it grew to";
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

TEST(ChangedInput, AFileLeftAloneGivesNoWarning) {
    ScratchFolder scratch;
    scratch.Write("still.log", TextLikeContent(1 << 20, 5));
    const ProcessResult run = RunArchiver({"a", "still", "-t7z", "still.log"}, scratch.Path());
    EXPECT_EQ(run.ExitCode, 0) << Joined(run);
    EXPECT_EQ(run.Errors.find("WARNING"), std::string::npos) << Joined(run);
}

} // namespace
