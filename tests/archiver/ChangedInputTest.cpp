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

// Returns once a process opens the file (or the run has ended).
void WaitUntilOpened(const std::string& path, const std::atomic<bool>& runEnded) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_OPEN), 0);
    alignas(inotify_event) char events[4096];
    while (!runEnded && ::read(watch, events, sizeof events) <= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(watch);
}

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
        std::atomic<bool> runEnded{false};
        std::thread writer([&scratch, &runEnded] {
            const std::string block = TextLikeContent(1 << 20, 4);
            std::ofstream log(scratch / "grow.log", std::ios::binary | std::ios::app);
            WaitUntilOpened(scratch / "grow.log", runEnded);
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
