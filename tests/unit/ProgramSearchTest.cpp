#include "platform/ProgramSearch.h"

#include <gtest/gtest.h>

namespace {

using Folders = std::vector<std::string>;

TEST(ProgramSearch, LooksBesideTheProgramThenInItsLibFolderThenOnPath) {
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
    EXPECT_EQ(ShutdownSearchFolders(""), (Folders{"/usr/sbin", "/sbin"}));
}

TEST(ProgramSearch, SkipsEmptyPathEntries) {
    EXPECT_EQ(SplitSearchPath(""), Folders{});
    EXPECT_EQ(SplitSearchPath(":"), Folders{});
    EXPECT_EQ(SplitSearchPath("/a"), Folders{"/a"});
    EXPECT_EQ(SplitSearchPath("::/a:::/b c:"), (Folders{"/a", "/b c"}));
}

} // namespace
