/*
 * Feeds a table of selections and paths to BuildCommandLine and compares whole lines, quotes and
 * spaces included. Each row passes through SwitchesFromSelections first, so the choice of switches
 * and the joining are tested together. The rows mostly vary the separators and dots of the path
 * first, then the selections, inside and outside their range.
 */
#include "batch/CommandLine.h"

#include "batch/CompressionSwitches.h"

#include <gtest/gtest.h>

namespace {

// Type, Level and Method are positions in the selection lists, not switch values. They may lie
// outside the tables, and -1 means that nothing is selected.
struct LineCase {
    const char* Note;
    int Type, Level, Method;
    std::string Path;
    std::string Expected;
};

// For C:\data\notes.txt, the name after the last separator loses its extension and is joined to
// the folder by a backslash, giving C:\data\notes, while the source path is repeated unchanged. A
// leading dot starts no extension: .profile stays whole, but .config.bak becomes .config. Spaces
// come with the switches, so without a level -m0 follows the archive's closing quote directly.
const LineCase LineCases[] = {
    {"defaults", 0, 2, 1, R"(C:\data\notes.txt)",
     R"("7z.exe a "C:\data\notes" -mx5 -m0=LZMA2 -t7z "C:\data\notes.txt"")"},
    {"zip and ultra, several dots", 1, 4, 2, R"(D:\photos\trip.final.jpg)",
     R"("7z.exe a "D:\photos\trip.final" -mx9 -tzip "D:\photos\trip.final.jpg"")"},
    {"dot in the folder does not count", 0, 2, 1, R"(C:\my.docs\notes.txt)",
     R"("7z.exe a "C:\my.docs\notes" -mx5 -m0=LZMA2 -t7z "C:\my.docs\notes.txt"")"},
    {"dot in the folder, none in the name", 0, 2, 1, R"(C:\my.docs\README)",
     R"("7z.exe a "C:\my.docs\README" -mx5 -m0=LZMA2 -t7z "C:\my.docs\README"")"},
    {"forward slashes", 0, 2, 1, "C:/data/notes.txt",
     R"("7z.exe a "C:/data\notes" -mx5 -m0=LZMA2 -t7z "C:/data/notes.txt"")"},
    {"mixed separators, a slash last", 0, 2, 1, R"(C:\data/sub\x/notes.txt)",
     R"("7z.exe a "C:\data/sub\x\notes" -mx5 -m0=LZMA2 -t7z "C:\data/sub\x/notes.txt"")"},
    {"mixed separators, a backslash last", 0, 2, 1, R"(/home/u\notes.txt)",
     R"("7z.exe a "/home/u\notes" -mx5 -m0=LZMA2 -t7z "/home/u\notes.txt"")"},
    {"posix path", 0, 0, 0, "/home/ann/notes.txt",
     R"("7z.exe a "/home/ann\notes" -mx0 -m0=LZMA -t7z "/home/ann/notes.txt"")"},
    {"spaces stay as they are", 0, 2, 1, R"(C:\my docs\a b.txt)",
     R"("7z.exe a "C:\my docs\a b" -mx5 -m0=LZMA2 -t7z "C:\my docs\a b.txt"")"},
    {"no dot keeps the whole name", 0, 2, 1, "/src/README",
     R"("7z.exe a "/src\README" -mx5 -m0=LZMA2 -t7z "/src/README"")"},
    {"only a leading dot keeps the whole name", 0, 2, 1, R"(C:\x\.profile)",
     R"("7z.exe a "C:\x\.profile" -mx5 -m0=LZMA2 -t7z "C:\x\.profile"")"},
    {"leading dot and an extension", 0, 2, 1, "/home/u/.config.bak",
     R"("7z.exe a "/home/u\.config" -mx5 -m0=LZMA2 -t7z "/home/u/.config.bak"")"},
    {"trailing dot", 0, 2, 1, "/d/name.", R"("7z.exe a "/d\name" -mx5 -m0=LZMA2 -t7z "/d/name."")"},
    {"no separator at all", 0, 2, 1, "notes.txt",
     R"("7z.exe a "notes" -mx5 -m0=LZMA2 -t7z "notes.txt"")"},
    {"out-of-range selections leave their switches out", 7, 9, 9, "/d/a.txt",
     R"("7z.exe a "/d\a""/d/a.txt"")"},
    // The switch tables, each entry once: levels map to the digits 0, 1, 5,
    // 7, 9, not to their indices; zip drops the method whatever it is.
    {"Fastest", 0, 1, 1, "/d/a.txt", R"("7z.exe a "/d\a" -mx1 -m0=LZMA2 -t7z "/d/a.txt"")"},
    {"Maximum", 0, 3, 1, "/d/a.txt", R"("7z.exe a "/d\a" -mx7 -m0=LZMA2 -t7z "/d/a.txt"")"},
    {"a level past the table", 0, 5, 1, "/d/a.txt",
     R"("7z.exe a "/d\a"-m0=LZMA2 -t7z "/d/a.txt"")"},
    {"no level selected", 0, -1, 1, "/d/a.txt", R"("7z.exe a "/d\a"-m0=LZMA2 -t7z "/d/a.txt"")"},
    {"BZip2", 0, 2, 3, "/d/a.txt", R"("7z.exe a "/d\a" -mx5 -m0=BZip2 -t7z "/d/a.txt"")"},
    {"a method past the table", 0, 2, 4, "/d/a.txt", R"("7z.exe a "/d\a" -mx5 -t7z "/d/a.txt"")"},
    {"no method selected", 0, 2, -1, "/d/a.txt", R"("7z.exe a "/d\a" -mx5 -t7z "/d/a.txt"")"},
    {"zip drops BZip2 too", 1, 4, 3, "/d/a.txt", R"("7z.exe a "/d\a" -mx9 -tzip "/d/a.txt"")"},
    {"an unknown type gives no type and no method", 2, 2, 1, "/d/a.txt",
     R"("7z.exe a "/d\a" -mx5 "/d/a.txt"")"},
    {"no type selected", -1, 2, 1, "/d/a.txt", R"("7z.exe a "/d\a" -mx5 "/d/a.txt"")"},
};

// The switch tables are checked through the lines they make.
TEST(BuildCommandLine, JoinsArchiveSwitchesAndFile) {
    for (const auto& c : LineCases) {
        // The note identifies the row in a failure message, and EXPECT_EQ lets the remaining rows
        // run after a mismatch.
        SCOPED_TRACE(c.Note);
        EXPECT_EQ(BuildCommandLine(SwitchesFromSelections(c.Type, c.Level, c.Method), c.Path),
                  c.Expected);
    }
}

} // namespace
