/*
 * Checks the text shown when a batch ends and the lines kept in the system log when a shutdown
 * follows. A BatchOutcome carries the file count, the failures and the warnings; a DropOmissions
 * carries the unreadable folders and the entries left out of the queue. CompletionMessage and
 * SystemLogLines render the same two values in different forms, so several tests feed one outcome
 * to both. The helpers build numbered entries and, separately, the text expected for them, and
 * must agree on the pattern and on the reason.
 */
#include "batch/CompletionMessage.h"

#include <gtest/gtest.h>

namespace {

// Works for any entry type that can be brace-initialised from a path and a reason, which lets one
// helper fill failures, unreadable folders and left-out entries. Numbering starts at 0: "/d/x%zu"
// with a count of 2 gives /d/x0 and /d/x1.
template <class Entry> std::vector<Entry> Named(const char* pattern, std::size_t count) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back({wxString::Format(pattern, i), wxT("Permission denied")});
    }
    return entries;
}

// Failures are part of the file count and not added to it, so failed should not exceed files.
BatchOutcome Outcome(std::size_t files, std::size_t failed) {
    BatchOutcome outcome;
    outcome.FileCount = files;
    outcome.Failures = Named<FailedFile>("/d/f%02zu.txt", failed);
    return outcome;
}

// The expected counterpart of Named. Every line starts with its line feed, so the result can
// follow a heading directly and a count of 0 adds nothing.
wxString Lines(const char* pattern, std::size_t count) {
    wxString lines;
    for (std::size_t i = 0; i < count; ++i) {
        lines += "\n" + wxString::Format(pattern, i) + ": Permission denied";
    }
    return lines;
}

TEST(CompletionMessage, NamesTheFirstTenFailuresWithTheirReasonsThenCountsTheRest) {
    const wxString done = "Batch-Compression Done!";
    // Each kind of entry has its own section with its own limit of ten names. Exactly ten are all
    // named without a closing line, eleven give ten and "1 more", and a thousand give ten and "990
    // more". A section without entries is left out with its heading, and the wording follows the
    // number: "1 folder ... its files", "12 folders ... their files".
    const struct {
        const char* Note;
        BatchOutcome Outcome;
        DropOmissions Omissions;
        wxString Expected;
    } cases[] = {
        {"all compressed", Outcome(3, 0), {}, done},
        {"an empty queue", Outcome(0, 0), {}, done},
        {"one of three",
         Outcome(3, 1),
         {},
         done + "\n\n1 of 3 files could not be compressed:" + Lines("/d/f%02zu.txt", 1)},
        {"ten of ten, all named",
         Outcome(10, 10),
         {},
         done + "\n\n10 of 10 files could not be compressed:" + Lines("/d/f%02zu.txt", 10)},
        {"a thousand, ten named",
         Outcome(1000, 1000),
         {},
         done + "\n\n1000 of 1000 files could not be compressed:" + Lines("/d/f%02zu.txt", 10) +
             "\n... and 990 more."},
        {"one unreadable folder",
         Outcome(2, 0),
         {Named<UnreadableFolder>("/d/x%zu", 1), {}},
         done +
             "\n\n1 folder could not be read, so its files were not queued:" + Lines("/d/x%zu", 1)},
        {"failures and twelve unreadable folders",
         Outcome(5, 1),
         {Named<UnreadableFolder>("/d/x%zu", 12), {}},
         done + "\n\n1 of 5 files could not be compressed:" + Lines("/d/f%02zu.txt", 1) +
             "\n\n12 folders could not be read, so their files were not queued:" +
             Lines("/d/x%zu", 10) + "\n... and 2 more."},
        {"one entry left out",
         Outcome(1, 0),
         {{}, Named<LeftOutEntry>("/d/p%zu", 1)},
         done + "\n\n1 dropped entry was left out of the queue:" + Lines("/d/p%zu", 1)},
        {"an unreadable folder, then eleven entries left out",
         Outcome(1, 0),
         {Named<UnreadableFolder>("/d/x%zu", 1), Named<LeftOutEntry>("/d/p%zu", 11)},
         done +
             "\n\n1 folder could not be read, so its files were not queued:" + Lines("/d/x%zu", 1) +
             "\n\n11 dropped entries were left out of the queue:" + Lines("/d/p%zu", 10) +
             "\n... and 1 more."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        EXPECT_EQ(CompletionMessage(c.Outcome, c.Omissions), c.Expected);
    }
}

// A name or a reason from outside must not add a line to the box or the log,
// nor hand the log's reader a terminal's escape sequence.
TEST(CompletionMessage, EveryFailureKeepsToOneLine) {
    BatchOutcome outcome;
    outcome.FileCount = 2;
    // The second name is split into two literals because a hex escape takes every hex digit that
    // follows: written in one piece, the d after \xa9 would become part of the escape. The
    // accented letter is valid UTF-8 and has to come through unchanged, while the escape character
    // and the line breaks must not.
    outcome.Failures = {
        {wxString::FromUTF8("/d/two\nlines\t.txt"), wxT("the name holds a line break")},
        {wxString::FromUTF8("/d/r\xc3\xa9"
                            "d\x1b[31m.txt"),
         wxString::FromUTF8("odd\x1b[0m\r\nend")},
    };
    // The first list of DropOmissions holds the unreadable folders, the second the entries left
    // out. The folder's name is the DEL character, which counts as a control although it lies
    // above the printable range.
    const DropOmissions unreadable = {{{wxT("/d/\x7f"), wxT("Permission denied")}}, {}};
    EXPECT_EQ(CompletionMessage(outcome, unreadable),
              wxString::FromUTF8("Batch-Compression Done!\n\n2 of 2 files could not be compressed:"
                                 "\n/d/two\\nlines\\t.txt: the name holds a line break"
                                 "\n/d/r\xc3\xa9"
                                 "d\\x1b[31m.txt: odd\\x1b[0m\\r\\nend"
                                 "\n\n1 folder could not be read, so its files were not queued:"
                                 "\n/d/\\x7f: Permission denied"));
    // The log escapes names and reasons just as the message does, but each entry is a string of
    // its own, without a line feed, and says in words what happened to the path.
    const std::vector<std::string> expected = {
        "batch ended, shutdown ordered: 2 of 2 files could not be compressed; unreadable folders "
        "left out of the queue: 1",
        "could not compress /d/two\\nlines\\t.txt: the name holds a line break",
        "could not compress /d/r\xc3\xa9"
        "d\\x1b[31m.txt: odd\\x1b[0m\\r\\nend",
        "could not read folder /d/\\x7f, its files were not queued: Permission denied",
    };
    EXPECT_EQ(SystemLogLines(outcome, unreadable), expected);
}

TEST(CompletionMessage, NamesFilesCompressedWithAWarningApartFromTheFailures) {
    const wxString changed =
        "changed while it was being compressed; its archive holds what was read";
    // Four files with one failure and one warning: the warning is not counted among the failures,
    // so the heading stays at "1 of 4".
    BatchOutcome outcome = Outcome(4, 1);
    outcome.Warnings = {{"/d/log.txt", changed}};
    EXPECT_EQ(CompletionMessage(outcome),
              "Batch-Compression Done!\n\n1 of 4 files could not be compressed:" +
                  Lines("/d/f%02zu.txt", 1) +
                  "\n\n1 file was compressed with a warning:\n/d/log.txt: " + changed);
    // With no failures left, the warnings move up directly below the first line, and two of them
    // switch the heading to the plural.
    outcome.Failures.clear();
    outcome.Warnings.push_back({"/d/other.log", changed});
    EXPECT_EQ(CompletionMessage(outcome),
              "Batch-Compression Done!\n\n2 files were compressed with a warning:\n/d/log.txt: " +
                  changed + "\n/d/other.log: " + changed);
    const auto lines = SystemLogLines(outcome, {});
    // One summary line and one line for each of the two warnings. A mismatch has to stop the test
    // here, since the next check indexes into the vector. It also shows that warnings alone are
    // enough to produce a log.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "compressed with a warning /d/log.txt: " + std::string(changed.utf8_str()));
}

TEST(CompletionMessage, SaysWhyTheShutdownCouldNotBeOrdered) {
    // The text begins with an empty line, as the sections of the completion message do, and puts
    // the description of the outcome in brackets. Without a description of its own, a missing
    // program reads "program not found".
    EXPECT_EQ(ShutdownFailureMessage(CommandOutcome::NotFound()),
              "\n\nThe shutdown could not be ordered (program not found).");
    EXPECT_EQ(ShutdownFailureMessage(
                  CommandOutcome::NotFound("shutdown not found on PATH, in /usr/sbin or /sbin")),
              "\n\nThe shutdown could not be ordered (shutdown not found on PATH, in /usr/sbin "
              "or /sbin).");
    EXPECT_EQ(ShutdownFailureMessage(CommandOutcome::Exited(1)),
              "\n\nThe shutdown could not be ordered (exit status 1).");
}

TEST(SystemLogLines, SummariseTheBatchThenNameEveryFailure) {
    EXPECT_TRUE(SystemLogLines(Outcome(3, 0), {}).empty()) << "nothing to keep";

    // The summary comes first, then the failures, then the unreadable folders. The number of
    // unreadable folders is part of the summary even when it is 0, as the next case shows.
    const std::vector<std::string> expected = {
        "batch ended, shutdown ordered: 2 of 4 files could not be compressed; unreadable folders "
        "left out of the queue: 1",
        "could not compress /d/f00.txt: Permission denied",
        "could not compress /d/f01.txt: Permission denied",
        "could not read folder /d/x0, its files were not queued: Permission denied",
    };
    EXPECT_EQ(SystemLogLines(Outcome(4, 2), {Named<UnreadableFolder>("/d/x%zu", 1), {}}), expected);

    // The part about other entries appears in the summary only when there are some; the expected
    // text above, with none, ends after the folder count.
    const std::vector<std::string> leftOut = {
        "batch ended, shutdown ordered: 0 of 4 files could not be compressed; unreadable folders "
        "left out of the queue: 0; other entries left out: 2",
        "left out of the queue /d/p0: Permission denied",
        "left out of the queue /d/p1: Permission denied",
    };
    EXPECT_EQ(SystemLogLines(Outcome(4, 0), {{}, Named<LeftOutEntry>("/d/p%zu", 2)}), leftOut)
        << "an entry left out is kept even when every file was compressed";
}

} // namespace
