/*
 * Checks where programs are looked for and which candidate is accepted. ProgramSearchFolders and
 * ShutdownSearchFolders turn a PATH string into an ordered list of folders, and FindProgram walks
 * such a list and returns the first match, so the order of the list decides which program runs.
 * The list tests work on plain strings; only the last one needs real files.
 */
#include "platform/ProgramSearch.h"

#include "ScratchFolder.h"
#include "platform/posix/ExecutableSearch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

using Folders = std::vector<std::string>;

TEST(ProgramSearch, LooksBesideTheProgramThenInItsLibFolderThenOnPath) {
    // The lib folder is a sibling of the program's folder: /opt/varnel/bin leads to
    // /opt/varnel/lib/varnel, and / counts as its own parent. An unknown program folder adds
    // neither entry. A folder that is also on PATH is listed twice, which leaves the first match
    // unchanged.
    const struct {
        std::string ProgramFolder;
        std::string Path;
        Folders Expected;
    } cases[] = {
        {"/usr/bin",
         "/usr/local/bin:/usr/bin",
         {"/usr/bin", "/usr/lib/varnel", "/usr/local/bin", "/usr/bin"}},
        {"/opt/varnel/bin", "", {"/opt/varnel/bin", "/opt/varnel/lib/varnel"}},
        {"/", "/bin", {"/", "/lib/varnel", "/bin"}},
        {"", "/a::/b:", {"/a", "/b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ProgramFolder + " with PATH " + c.Path);
        EXPECT_EQ(ProgramSearchFolders(c.ProgramFolder, c.Path), c.Expected);
    }
}

TEST(ProgramSearch, LooksForTheShutdownOnPathThenInTheSystemFolders) {
    EXPECT_EQ(ShutdownSearchFolders("/usr/local/bin:/usr/bin:/bin"),
              (Folders{"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}));
    // The system folders are searched even with an empty PATH.
    EXPECT_EQ(ShutdownSearchFolders(""), (Folders{"/usr/sbin", "/sbin"}));
}

// In a shell an empty PATH entry means the current folder. Dropping it keeps programs there from
// being picked up by accident.
TEST(ProgramSearch, SkipsEmptyPathEntries) {
    EXPECT_EQ(SplitSearchPath(""), Folders{});
    EXPECT_EQ(SplitSearchPath(":"), Folders{});
    EXPECT_EQ(SplitSearchPath("/a"), Folders{"/a"});
    EXPECT_EQ(SplitSearchPath("::/a:::/b c:"), (Folders{"/a", "/b c"}));
}

// Only a file that may be run counts: anything else of the name earlier in
// the search must not hide the real program behind it.
TEST(ProgramSearch, FindsTheFirstExecutableFileOfTheNameAndPassesOverAnythingElse) {
    ScratchFolder scratch;
    const std::string notExecutable = scratch.Write("plain/7z.exe", "not a program");
    ASSERT_EQ(::chmod(notExecutable.c_str(), 0644), 0);
    // Folders normally carry the execute bit, so a check of that bit alone would accept this one.
    std::filesystem::create_directories(scratch / "folder/7z.exe");
    const std::string real = scratch.Write("real/7z.exe", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(real.c_str(), 0755), 0);
    const std::string other = scratch.Write("other/7z.exe", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(other.c_str(), 0755), 0);

    const struct {
        const char* Name;
        Folders Search;
        std::optional<std::string> Found;
    } cases[] = {
        {"7z.exe",
         {scratch / "plain", scratch / "folder", scratch / "real", scratch / "other"},
         real},
        {"7z.exe", {scratch / "other", scratch / "real"}, other},
        {"7z.exe", {scratch / "plain", scratch / "folder", scratch / "missing"}, std::nullopt},
        {"7z.exe", {}, std::nullopt},
        {"", {scratch / "real"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Search));
        EXPECT_EQ(FindProgram(c.Name, c.Search), c.Found);
    }
    // A name with a folder is taken as it is, and only if it may be run.
    EXPECT_EQ(FindProgram(real, {scratch / "plain"}), real);
    // The search list holds a runnable file of the same name, but a name with a slash never falls
    // back to it.
    EXPECT_EQ(FindProgram(notExecutable, {scratch / "real"}), std::nullopt);
    EXPECT_EQ(FindProgram(scratch / "folder/7z.exe", {}), std::nullopt);
}

} // namespace
