// A file that changes while the archiver reads it (a log still being
// written) is archived as it was read, and the run says so: exit status 1
// and a warning line naming the file, never a silent success.

#include "ArchiverSupport.h"
#include "ScratchFolder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(ChangedInput, AFileThatGrowsWhileReadIsArchivedAsReadWithAWarningAndStatusOne) {
    for (const char* type : {"7z", "zip"}) {
        SCOPED_TRACE(type);
        ScratchFolder scratch;
        const std::string start = TextLikeContent(40 << 20, 3);
        scratch.Write("grow.log", start);
        // The log grows for as long as the run lasts, however late the run
        // starts reading it on a loaded machine.
        std::atomic<bool> runEnded{false};
        std::thread writer([&scratch, &runEnded] {
            for (unsigned round = 0; !runEnded; ++round) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::ofstream(scratch / "grow.log", std::ios::binary | std::ios::app)
                    << TextLikeContent(64 << 10, 4 + round);
            }
        });
        const ProcessResult run = RunArchiver(
            {"a", "grow", std::string("-t") + type, "-mx9", "grow.log"}, scratch.Path());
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
