#include "ExtendedLengthPath.h"

#include <gtest/gtest.h>

namespace {

TEST(ExtendedLengthPathTest, EveryKindOfPathBecomesAbsoluteWithItsNamesAsWritten) {
    struct Case {
        const char* Path;
        const char* Current;
        const char* Expected;
    };
    // Going up stops at the root, which for a network path is the share: ..\..\f from
    // \\?\UNC\server\share\dir drops dir and then stays at the share. D:rel uses the current
    // folder because the drive matches, while E:rel starts at the root of E:. A path that already
    // has the prefix is left alone, dots included.
    const Case cases[] = {
        {R"(C:\data\notes.)", R"(D:\x)", R"(\\?\C:\data\notes.)"},
        {R"(C:\data\memo )", R"(D:\x)", R"(\\?\C:\data\memo )"},
        {"C:/data/aux.txt", R"(D:\x)", R"(\\?\C:\data\aux.txt)"},
        {R"(C:\a\.\b\..\c\\d)", R"(D:\x)", R"(\\?\C:\a\c\d)"},
        {R"(C:\..\..\a)", R"(D:\x)", R"(\\?\C:\a)"},
        {R"(C:\a\...)", R"(D:\x)", R"(\\?\C:\a\...)"},
        {R"(C:\)", R"(D:\x)", R"(\\?\C:\)"},
        {R"(\\server\share\f.)", R"(D:\x)", R"(\\?\UNC\server\share\f.)"},
        {"//server/share/a/../b", R"(D:\x)", R"(\\?\UNC\server\share\b)"},
        {R"(\\?\C:\keep\.\as is)", R"(D:\x)", R"(\\?\C:\keep\.\as is)"},
        {R"(notes.)", R"(D:\work\here)", R"(\\?\D:\work\here\notes.)"},
        {R"(..\up )", R"(D:\work\here)", R"(\\?\D:\work\up )"},
        {R"(\rooted)", R"(D:\work\here)", R"(\\?\D:\rooted)"},
        {R"(D:rel)", R"(D:\work\here)", R"(\\?\D:\work\here\rel)"},
        {R"(E:rel)", R"(D:\work\here)", R"(\\?\E:\rel)"},
        {R"(sub\f)", R"(\\?\D:\deep)", R"(\\?\D:\deep\sub\f)"},
        {R"(..\f)", R"(\\server\share\dir)", R"(\\?\UNC\server\share\f)"},
        {R"(..\..\f)", R"(\\?\UNC\server\share\dir)", R"(\\?\UNC\server\share\f)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtendedLengthPath(c.Path, c.Current), c.Expected)
            << c.Path << " from " << c.Current;
    }
}

TEST(ExtendedLengthPathTest, APathPastMaxPathKeepsEveryCharacter) {
    std::string path = "C:";
    for (int i = 0; i < 30; ++i) {
        path += "\\folder-" + std::to_string(i);
    }
    path += "\\last.";
    // 260 is MAX_PATH. The loop and the last name give 298 characters, so the path is well past
    // it.
    ASSERT_GT(path.size(), 260u);
    EXPECT_EQ(ExtendedLengthPath(path, R"(D:\)"), "\\\\?\\" + path);
}

TEST(ExtendedLengthPathTest, DeviceNamesAreKnownWithAnyExtensionAndCase) {
    // Only the part before the first dot counts, without trailing blanks: "aux .txt" and
    // "lpt9.a.b" match.
    for (const char* name : {"aux", "AUX.txt", "con.doc", "Nul.txt", "prn", "com1.txt", "COM9",
                             "lpt1.log", "lpt9.a.b", "aux .txt", "con."}) {
        EXPECT_TRUE(IsWindowsDeviceName(name)) << name;
    }
    // The port number is a single digit from 1 to 9, and ".con" has nothing before its dot.
    for (const char* name : {"auxiliary.txt", "com0", "com10", "lpt", "xaux", "aux_", "notes.",
                             ".con", "console.log", ""}) {
        EXPECT_FALSE(IsWindowsDeviceName(name)) << name;
    }
}

} // namespace
