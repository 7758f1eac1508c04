/*
 * Checks how one Windows-style command line is cut into the words a program receives. Each line
 * first goes through StripOuterQuotes, which takes off the pair of quotes round the whole line,
 * and then through SplitCommandLineWords, which applies the quote and backslash rules. One table
 * drives both steps together; a second test checks the stripping by itself.
 */
#include "platform/CommandLineWords.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
    const char* Note;
    std::string Line;
    Words Expected;
};

// The first three lines were run under a Windows command processor and the
// words the program received were written down.
const SplitCase SplitCases[] = {
    {"plain batch line",
     R"("7z.exe a "C:\data\notes" -mx5 -m0=LZMA2 -t7z "C:\data\notes.txt"")",
     {"7z.exe", "a", R"(C:\data\notes)", "-mx5", "-m0=LZMA2", "-t7z", R"(C:\data\notes.txt)"}},
    {"spaces and shell characters stay inside quotes",
     R"("7z.exe a "C:\my docs\a b&^()!,;=" -mx5 "C:\my docs\a b.txt"")",
     {"7z.exe", "a", R"(C:\my docs\a b&^()!,;=)", "-mx5", R"(C:\my docs\a b.txt)"}},
    {"backslash before a closing quote swallows it",
     R"("7z.exe a "C:\x\" -mx5 -m0=LZMA2 -t7z "C:\x\.profile"")",
     {"7z.exe", "a", R"(C:\x" -mx5 -m0=LZMA2 -t7z C:\x\.profile)"}},
    {"no outer quotes", R"(prog one "two three")", {"prog", "one", "two three"}},
    {"tabs and runs of blanks separate", "a\t\tb   c", {"a", "b", "c"}},
    {"leading and trailing blanks", "  a b  ", {"a", "b"}},
    {"empty quoted word", R"(a "" b)", {"a", "", "b"}},
    {"quotes inside a word join", R"(ab"c d"e)", {"abc de"}},
    {"two backslashes before a quote give one and toggle", R"(a\\"b c")", {R"(a\b c)"}},
    {"three backslashes give one and a literal quote", R"(a\\\"b)", {R"(a\"b)"}},
    {"four backslashes give two and toggle", R"(x "a\\\\" b)", {"x", R"(a\\)", "b"}},
    {"backslashes elsewhere are literal", R"(C:\a\\b\)", {R"(C:\a\\b\)"}},
    {"unclosed quote runs to the end", R"(a "b c)", {"a", "b c"}},
    {"dollar and backquote are plain characters",
     R"x(p "$(touch x)" `id` ;)x",
     {"p", "$(touch x)", "`id`", ";"}},
    {"nothing at all", "", {}},
};

TEST(CommandLineWords, SplitsLinesTheWayWindowsProgramsDo) {
    for (const auto& c : SplitCases) {
        SCOPED_TRACE(c.Note);
        // A line that does not begin with a quote comes out of the stripping unchanged, so the
        // same call serves rows with and without the outer pair.
        EXPECT_EQ(SplitCommandLineWords(StripOuterQuotes(c.Line)), c.Expected);
    }
}

TEST(CommandLineWords, StripsOnlyTheFirstAndLastQuoteOfAQuotedLine) {
    // A line must begin with a quote to lose anything: a "b" ends with one and still stays whole,
    // while "a "b"" loses its outer two. A lone quote is first and last at once and leaves an
    // empty string.
    const std::pair<std::string, std::string> cases[] = {
        {R"("a "b" c")", R"(a "b" c)"},
        {R"("a "b"")", R"(a "b")"},
        {R"(a "b")", R"(a "b")"},
        {R"(")", ""},
        {"", ""},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(StripOuterQuotes(line), expected);
    }
}

} // namespace
