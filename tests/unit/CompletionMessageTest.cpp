#include "batch/BatchRun.h"

#include <gtest/gtest.h>

namespace {

BatchOutcome Outcome(std::size_t files, std::size_t failed) {
    BatchOutcome outcome;
    outcome.FileCount = files;
    for (std::size_t i = 0; i < failed; ++i) {
        outcome.FailedFiles.push_back(wxString::Format("/d/f%02zu.txt", i));
    }
    return outcome;
}

TEST(CompletionMessage, NamesTheFirstTenFailedFilesThenCountsTheRest) {
    const struct {
        const char* Note;
        BatchOutcome Outcome;
        wxString Expected;
    } cases[] = {
        {"all compressed", Outcome(3, 0), "Batch-Compression Done!"},
        {"an empty queue", Outcome(0, 0), "Batch-Compression Done!"},
        {"one of three", Outcome(3, 1),
         "Batch-Compression Done!\n\n1 of 3 files could not be compressed:\n/d/f00.txt"},
        {"ten of ten, all named", Outcome(10, 10),
         "Batch-Compression Done!\n\n10 of 10 files could not be compressed:\n/d/f00.txt\n"
         "/d/f01.txt\n/d/f02.txt\n/d/f03.txt\n/d/f04.txt\n/d/f05.txt\n/d/f06.txt\n/d/f07.txt\n"
         "/d/f08.txt\n/d/f09.txt"},
        {"twelve of twelve, ten named", Outcome(12, 12),
         "Batch-Compression Done!\n\n12 of 12 files could not be compressed:\n/d/f00.txt\n"
         "/d/f01.txt\n/d/f02.txt\n/d/f03.txt\n/d/f04.txt\n/d/f05.txt\n/d/f06.txt\n/d/f07.txt\n"
         "/d/f08.txt\n/d/f09.txt\n... and 2 more."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        EXPECT_EQ(CompletionMessage(c.Outcome), c.Expected);
    }
}

TEST(CompletionMessage, SaysWhyTheShutdownCouldNotBeOrdered) {
    EXPECT_EQ(ShutdownFailureMessage(CommandOutcome::NotFound()),
              "\n\nThe shutdown could not be ordered (program not found).");
    EXPECT_EQ(ShutdownFailureMessage(CommandOutcome::Exited(1)),
              "\n\nThe shutdown could not be ordered (exit status 1).");
}

} // namespace
