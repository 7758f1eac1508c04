// The command line the archiver takes: what it accepts, what it refuses (the
// parser and the built program alike), and where the archive goes.

#include "ArchiverArguments.h"

#include "ArchiverSupport.h"
#include "ScratchFolder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

// One accepted command line and what the parser must make of it. Arguments leaves out the
// program's name; Type, Compression and Level are the values after defaults and overrides have
// been applied.
struct ValidCase {
    const char* Note;
    Words Arguments;
    ArchiveType Type;
    Method Compression;
    int Level;
    Words Files;
};

// The first word is the command, the second the archive, the rest files or switches. So a, x, f
// gives 7z, LZMA2, level 5 and the single file f. With zip the default method becomes Deflate, and
// -mx0 turns the method into Copy even when -m0 names another.
const ValidCase ValidCases[] = {
    {"batch line",
     {"a", "/d\\notes", "-mx5", "-m0=LZMA2", "-t7z", "/d/notes.txt"},
     ArchiveType::SevenZip,
     Method::Lzma2,
     5,
     {"/d/notes.txt"}},
    {"defaults", {"a", "x", "f"}, ArchiveType::SevenZip, Method::Lzma2, 5, {"f"}},
    {"zip from the extension", {"a", "x.ZIP", "f"}, ArchiveType::Zip, Method::Deflate, 5, {"f"}},
    {"switches anywhere, any case",
     {"A", "x", "f", "-TZIP", "g", "-MX9", "-m0=copy"},
     ArchiveType::Zip,
     Method::Copy,
     9,
     {"f", "g"}},
    {"every 7z method", {"a", "x", "-m0=ppmd", "f"}, ArchiveType::SevenZip, Method::Ppmd, 5, {"f"}},
    {"level 0 stores, whatever the method",
     {"a", "x", "-m0=BZip2", "-mx0", "f"},
     ArchiveType::SevenZip,
     Method::Copy,
     0,
     {"f"}},
    {"bzip2", {"a", "x", "-m0=BZip2", "f"}, ArchiveType::SevenZip, Method::Bzip2, 5, {"f"}},
    {"lzma", {"a", "x", "-m0=LZMA", "f"}, ArchiveType::SevenZip, Method::Lzma, 5, {"f"}},
    {"double dash ends switches",
     {"a", "x", "--", "-mx1"},
     ArchiveType::SevenZip,
     Method::Lzma2,
     5,
     {"-mx1"}},
};

TEST(ArchiverArguments, AcceptsWhatTheBatchAndUsersGive) {
    for (const auto& c : ValidCases) {
        SCOPED_TRACE(c.Note);
        const auto parsed = ParseArchiverArguments(c.Arguments);
        // Stops at the first refused line, because the options are worth comparing only after a
        // successful parse.
        ASSERT_TRUE(parsed.Valid) << parsed.Error;
        EXPECT_EQ(parsed.Options.Type, c.Type);
        EXPECT_EQ(parsed.Options.Compression, c.Compression);
        EXPECT_EQ(parsed.Options.Level, c.Level);
        EXPECT_EQ(parsed.Options.Files, c.Files);
    }
}

// Each refused line is checked twice: the parser says why, and the program
// prints that one line, exits with 7 and writes nothing.
TEST(ArchiverArguments, RefusedLinesAreCommandLineErrorsThatWriteNothing) {
    // In order: missing or wrong commands, no archive or no files, a level without a digit or
    // above 9, an unknown method, type or switch, and methods zip does not take. The last row gets
    // its zip type from the extension alone.
    const Words cases[] = {
        {},
        {"x", "a.7z", "f.txt"},
        {"d", "x", "f.txt"},
        {"a"},
        {"a", "x.7z"},
        {"a", "x", "-mx", "f.txt"},
        {"a", "x", "-mx10", "f.txt"},
        {"a", "x", "-m0=Zstd", "f.txt"},
        {"a", "x", "-trar", "f.txt"},
        {"a", "x", "-q", "f.txt"},
        {"a", "x", "-tzip", "-m0=LZMA", "f.txt"},
        {"a", "x.zip", "-m0=PPMd", "f.txt"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto parsed = ParseArchiverArguments(arguments);
        EXPECT_FALSE(parsed.Valid);
        EXPECT_FALSE(parsed.Error.empty());

        ScratchFolder scratch;
        // The input named in the lines exists, so a refusal cannot come from a missing file.
        scratch.Write("f.txt", "text");
        const ProcessResult run = RunArchiver(arguments, scratch.Path());
        EXPECT_EQ(run.ExitCode, 7);
        EXPECT_EQ(run.Errors, "Command Line Error: " + parsed.Error + "\n");
        // Counts the folder's entries: one means that only f.txt is there and no archive was
        // begun.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.Path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

TEST(ArchiverArguments, ArchivePathTakesTheWindowsFormOfTheArgument) {
    const struct {
        std::string Argument;
        ArchiveType Type;
        std::string Expected;
    } cases[] = {
        {"/d/sub\\notes", ArchiveType::SevenZip, "/d/sub/notes.7z"},
        {"/d/sub\\trip.final", ArchiveType::SevenZip, "/d/sub/trip.final.7z"},
        {"/d/sub\\notes.7Z", ArchiveType::SevenZip, "/d/sub/notes.7Z"},
        {"/d/sub\\notes.7z", ArchiveType::Zip, "/d/sub/notes.7z.zip"},
        {"/d/a\\b/notes", ArchiveType::Zip, "/d/a\\b/notes.zip"},
        {"notes", ArchiveType::SevenZip, "notes.7z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Argument);
        EXPECT_EQ(ArchiveFilePath(c.Argument, c.Type), c.Expected);
    }
}

} // namespace
