/*
 * Checks which paths may go on a command line and that an accepted one keeps its bytes. Double
 * quotes, line breaks, backslashes and an empty path are refused, each with its reason, while
 * spaces, single quotes and shell characters such as & and $ pass.
 */
#include "batch/CommandLinePath.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLinePath, RefusesWhatWouldChangeTheLineOrTheLog) {
    const struct {
        std::string Path;
        std::string Refusal; // empty: accepted
    } cases[] = {
        {"/home/ann/notes.txt", ""},
        {"/home/ann/with space & $(shell) `text` %PATH%.txt", ""},
        {"/home/ann/Grüße 日本.txt", ""},
        {"/home/ann/'single quotes'.txt", ""},
        {"/home/ann/say \"hi\".txt", "the name holds a double quote"},
        {"/home/ann/two\nlines.txt", "the name holds a line break"},
        {"/home/ann/carriage\r.txt", "the name holds a line break"},
        {"/home/ann/ends in\\", "the name holds a backslash"},
        {"/home/ann/..\\up.txt", "the name holds a backslash"},
        {"", "the name is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(WhyPathCannotGoOnACommandLine(c.Path), c.Refusal);
    }
}

TEST(CommandLinePath, CarriesTheFileSystemsBytes) {
    const std::string bytes = "/home/ann/Grüße 日本.txt";
    // The bytes become a wxString through the file name conversion, and Narrow must give the same
    // bytes back, non-ASCII letters included.
    const CommandLinePath path = PathForCommandLine(wxString(bytes.c_str(), *wxConvFileName));
    EXPECT_TRUE(path.Accepted()) << path.Refusal;
    EXPECT_EQ(path.Narrow, bytes);

    const CommandLinePath quoted = PathForCommandLine(wxString("/d/say \"hi\".txt"));
    EXPECT_FALSE(quoted.Accepted());
    EXPECT_EQ(quoted.Refusal, "the name holds a double quote");
}

} // namespace
