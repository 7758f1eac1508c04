#include "batch/CommandLine.h"

#include "batch/CompressionSwitches.h"

#include <gtest/gtest.h>

namespace {

struct SwitchCase {
    int Type, Level, Method;
    const char* LevelSwitch;
    const char* MethodSwitch;
    const char* TypeSwitch;
};

const SwitchCase SwitchCases[] = {
    // Levels map to the digits 0, 1, 5, 7, 9, not to their indices.
    {0, 0, 1, " -mx0 ", "-m0=LZMA2 ", "-t7z "},
    {0, 1, 1, " -mx1 ", "-m0=LZMA2 ", "-t7z "},
    {0, 2, 1, " -mx5 ", "-m0=LZMA2 ", "-t7z "},
    {0, 3, 1, " -mx7 ", "-m0=LZMA2 ", "-t7z "},
    {0, 4, 1, " -mx9 ", "-m0=LZMA2 ", "-t7z "},
    {0, 5, 1, "", "-m0=LZMA2 ", "-t7z "},
    {0, -1, 1, "", "-m0=LZMA2 ", "-t7z "},
    // Every method with 7z.
    {0, 2, 0, " -mx5 ", "-m0=LZMA ", "-t7z "},
    {0, 2, 2, " -mx5 ", "-m0=PPMd ", "-t7z "},
    {0, 2, 3, " -mx5 ", "-m0=BZip2 ", "-t7z "},
    {0, 2, 4, " -mx5 ", "", "-t7z "},
    {0, 2, -1, " -mx5 ", "", "-t7z "},
    // zip drops the method whatever it is; an unknown type gives no type and no method.
    {1, 4, 0, " -mx9 ", "", "-tzip "},
    {1, 4, 3, " -mx9 ", "", "-tzip "},
    {2, 2, 1, " -mx5 ", "", ""},
    {-1, 2, 1, " -mx5 ", "", ""},
};

TEST(CompressionSwitches, FollowTheSelectionTables) {
    for (const auto& c : SwitchCases) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << c.Type << " level " << c.Level << " method " << c.Method);
        const auto switches = SwitchesFromSelections(c.Type, c.Level, c.Method);
        EXPECT_EQ(switches.Level, c.LevelSwitch);
        EXPECT_EQ(switches.Method, c.MethodSwitch);
        EXPECT_EQ(switches.Type, c.TypeSwitch);
    }
}

struct LineCase {
    const char* Note;
    int Type, Level, Method;
    std::string Path;
    std::string Expected;
};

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
};

TEST(BuildCommandLine, JoinsArchiveSwitchesAndFile) {
    for (const auto& c : LineCases) {
        SCOPED_TRACE(c.Note);
        EXPECT_EQ(BuildCommandLine(SwitchesFromSelections(c.Type, c.Level, c.Method), c.Path),
                  c.Expected);
    }
}

} // namespace
