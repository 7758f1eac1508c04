// At the two highest levels, LZMA and LZMA2 write x86 executables with
// BCJ2 as 7zz does, and 7zz extracts them byte for byte. Executables that 7zz wrote with BCJ2 (four
// packed streams: the code, its calls, its jumps and the range-coded decisions) are kept through
// our updates: a solid block that loses a file is unpacked through BCJ2 and the files it keeps are
// written again, byte for byte as 7zz reads them; a damaged BCJ2 stream is refused and the old
// archive left as it was.

#include "ArchiverSupport.h"
#include "ExecutableFixtures.h"
#include "ScratchFolder.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// Files whose candidate bytes sit where a BCJ2 coder must take care: at
// the very end, in the last four bytes, nowhere at all, everywhere.
std::map<std::string, std::string> EdgeCases() {
    std::string calls;
    std::uint32_t seed = 7;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::int32_t relative = static_cast<std::int32_t>(seed >> 16) % 10000 - 5000;
        calls += '\x90';
        calls += '\xE8';
        for (int k = 0; k < 4; ++k) {
            calls += static_cast<char>(static_cast<std::uint32_t>(relative) >> (8 * k));
        }
    }
    std::string conditional;
    for (int i = 0; i < 200; ++i) {
        conditional += std::string("\x0F\x85\x10\x00\x00\x00", 6);
    }
    return {
        {"one-call-opcode", "\xE8"},
        {"call-opcode-at-the-end", "abc\xE8"},
        {"call-in-the-last-four", "hello\xE8\x01\x02\x03"},
        {"opcodes-only", "\xE9\xE8\xE8\xE8\xE8\xE8\xE8\xE8"},
        {"conditional-prefix-at-the-end", "\x0F"},
        {"conditional-jump-at-the-end", "\x0F\x80"},
        {"conditional-jumps", conditional},
        {"zero-calls", std::string(5000, '\0').replace(0, 1, "\xE8")},
        {"near-calls", calls},
        {"no-candidates", TextLikeContent(20000, 4)},
        {"noise", Noise(100000, 9)},
    };
}

void ExpectHolds(const std::string& archive, const std::map<std::string, std::string>& files) {
    EXPECT_TRUE(TestsCleanWith7zz(archive));
    const SevenZipListing listing = ListWith7zz(archive);
    EXPECT_EQ(listing.Entries.size(), files.size());
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ExtractWith7zz(archive, name) == content);
    }
}

bool AnyMethodHasBcj2(const std::string& archive) {
    for (const auto& entry : ListWith7zz(archive).Entries) {
        if (entry.at("Method").rfind("BCJ2 ", 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(Bcj2Folder, SolidBlocksThatSevenZzWroteWithBcj2AreWrittenAgainWithEveryFileKept) {
    struct Case {
        const char* What;
        Words Switches;
        std::map<std::string, std::string> Files;
    };
    const std::vector<Case> cases = {
        {"programs at Ultra",
         {"-mx9"},
         {{"ls", ReadFile("/usr/bin/ls")},
          {"cp", ReadFile("/usr/bin/cp")},
          {"mv", ReadFile("/usr/bin/mv")},
          {"notes.txt", TextLikeContent(50000, 6)}}},
        {"small and awkward inputs, BCJ2 forced", {"-mx9", "-mf=BCJ2"}, EdgeCases()},
        {"programs behind PPMd",
         {"-mx9", "-m0=PPMd"},
         {{"ls", ReadFile("/usr/bin/ls")}, {"notes.txt", TextLikeContent(30000, 2)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ScratchFolder scratch;
        std::map<std::string, std::string> files = c.Files;
        Words make = {"7zz", "a", "-ms=on"};
        make.insert(make.end(), c.Switches.begin(), c.Switches.end());
        make.push_back("s.7z");
        for (const auto& [name, content] : files) {
            // 7zz filters only what its mode or name marks as a program.
            fs::permissions(scratch.Write(name, content), fs::perms::owner_all);
            make.push_back(name);
        }
        const ProcessResult made = RunCollecting(make, {}, scratch.Path().string());
        ASSERT_EQ(made.ExitCode, 0) << Joined(made);
        const std::string archive = scratch / "s.7z";
        ASSERT_TRUE(AnyMethodHasBcj2(archive));

        // A file replaced: the block is unpacked and what it keeps written
        // again, at Normal with BCJ, then at Ultra with BCJ2, whose block the
        // third replacement unpacks.
        auto name = files.begin();
        int step = 0;
        for (const char* level : {"-mx5", "-mx9", "-mx9"}) {
            if (std::next(name) == files.end()) {
                break;
            }
            SCOPED_TRACE(std::string("replacing ") + name->first + " at " + level);
            name->second = "replaced by a file of its own\n";
            const std::string file = scratch.Write("new/" + name->first, name->second);
            const ProcessResult run = RunArchiver(
                {"a", scratch.Path().string() + "\\s", "-t7z", level, file}, scratch.Path());
            ASSERT_EQ(run.ExitCode, 0) << Joined(run);
            ExpectHolds(archive, files);
            ++step;
            if (c.Switches.size() == 1 && step == 2) {
                // mv kept, written again at Ultra.
                EXPECT_TRUE(AnyMethodHasBcj2(archive));
            }
            ++name;
        }
    }
}

TEST(Bcj2Folder, ABcj2BlockAddedToIsCopiedAsItWas) {
    ScratchFolder scratch;
    std::map<std::string, std::string> files = {{"ls", ReadFile("/usr/bin/ls")},
                                                {"cp", ReadFile("/usr/bin/cp")}};
    for (const auto& [name, content] : files) {
        fs::permissions(scratch.Write(name, content), fs::perms::owner_all);
    }
    const ProcessResult made = RunCollecting({"7zz", "a", "-mx9", "-ms=on", "s.7z", "ls", "cp"}, {},
                                             scratch.Path().string());
    ASSERT_EQ(made.ExitCode, 0) << Joined(made);
    files["notes.txt"] = TextLikeContent(10000, 3);
    const std::string file = scratch.Write("new/notes.txt", files["notes.txt"]);
    const ProcessResult run =
        RunArchiver({"a", scratch.Path().string() + "\\s", "-t7z", file}, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);
    ExpectHolds(scratch / "s.7z", files);
    EXPECT_TRUE(AnyMethodHasBcj2(scratch / "s.7z"));
}

std::string CrcText(const std::string& content) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : content) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08X", ~crc);
    return text;
}

TEST(Bcj2Folder, OurExecutablesAtTheHighestLevelsAreWrittenWithBcj2AndExtractIn7zz) {
    struct Case {
        std::string What;
        std::string Content;
        Words Switches;
    };
    std::vector<Case> cases;
    for (const char* program :
         {"/usr/bin/ls", "/usr/bin/bash", "/usr/bin/7zz", "/usr/lib/x86_64-linux-gnu/libc.so.6"}) {
        cases.push_back({program, ReadFile(program), {"-mx9"}});
    }
    for (const char* method : {"LZMA", "PPMd", "BZip2", "Deflate"}) {
        cases.push_back({std::string("bash with ") + method,
                         ReadFile("/usr/bin/bash"),
                         {"-mx9", std::string("-m0=") + method}});
    }
    cases.push_back({"ls at Maximum+", ReadFile("/usr/bin/ls"), {"-mx8"}});
    cases.push_back({"a 32-bit program",
                     PeHeader(0x80, 0x014C, 0x200, 0x10B) + ReadFile("/usr/bin/cp").substr(0x200),
                     {"-mx9"}});
    // The awkward inputs behind the header that marks them as x86 code.
    for (const auto& [name, content] : EdgeCases()) {
        cases.push_back({name, ElfHeader(2, 1, 62) + content, {"-mx9"}});
    }
    const std::string header = ElfHeader(2, 1, 62);
    for (std::size_t size = 0; size <= 16; ++size) {
        std::string tail;
        for (std::size_t i = 0; i < size; ++i) {
            tail += "\xE8\xE9\x0F\x85\x00"[(i * 7 + size) % 5];
        }
        cases.push_back({"candidates after the header, " + std::to_string(size) + " bytes",
                         header + tail,
                         {"-mx9"}});
    }
    ScratchFolder scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string file = scratch.Write("program", c.Content);
        fs::remove(scratch / "out.7z");
        Words arguments = {"a", scratch.Path().string() + "\\out", "-t7z"};
        arguments.insert(arguments.end(), c.Switches.begin(), c.Switches.end());
        arguments.push_back(file);
        const ProcessResult run = RunArchiver(arguments, scratch.Path());
        ASSERT_EQ(run.ExitCode, 0) << Joined(run);
        const std::string archive = scratch / "out.7z";
        const SevenZipListing listing = ListWith7zz(archive);
        ASSERT_EQ(listing.Entries.size(), 1u);
        const std::string method = listing.Entries[0].at("Method");
        EXPECT_EQ(method.rfind("BCJ2 ", 0), 0u) << method;
        // The call and jump streams' LZMA, whatever packs the code.
        EXPECT_NE(method.find(" LZMA:", 5), std::string::npos) << method;
        EXPECT_NE(method.find(":lc0:lp2"), std::string::npos) << method;
        EXPECT_EQ(listing.Entries[0].at("CRC"), CrcText(c.Content));
        EXPECT_TRUE(TestsCleanWith7zz(archive));
        EXPECT_TRUE(ExtractWith7zz(archive, "program") == c.Content);
    }
}

// Under an address-space limit that leaves the budget its least, 16 MiB, a
// program larger than that keeps the one-stream filter, whose check holds
// nothing of it in memory; a smaller one still gets BCJ2.
TEST(Bcj2Folder, AProgramLargerThanTheMemoryBudgetKeepsTheOneStreamFilter) {
    if (!WhyNoAddressSpaceLimit().empty()) {
        GTEST_SKIP() << WhyNoAddressSpaceLimit();
    }
    ScratchFolder scratch;
    struct Case {
        std::size_t Size;
        const char* Filter;
    };
    for (const Case c : {Case{20 << 20, "BCJ "}, Case{2 << 20, "BCJ2 "}}) {
        SCOPED_TRACE(c.Size);
        const std::string content = ElfHeader(2, 1, 62) + X86LikeCode(c.Size, 8);
        scratch.Write("program", content);
        fs::remove(scratch / "out.7z");
        const ProcessResult run =
            RunCollecting({"prlimit", "--as=150000000", "taskset", "-c", "0", ArchiverPath(), "a",
                           "out", "-t7z", "-mx9", "program"},
                          {}, scratch.Path());
        ASSERT_EQ(run.ExitCode, 0) << Joined(run);
        const SevenZipListing listing = ListWith7zz(scratch / "out.7z");
        ASSERT_EQ(listing.Entries.size(), 1u);
        const std::string method = listing.Entries[0].at("Method");
        EXPECT_EQ(method.rfind(c.Filter, 0), 0u) << method;
        EXPECT_TRUE(ExtractWith7zz(scratch / "out.7z", "program") == content);
    }
}

// A 7z number: the high bits of the first byte say how many bytes follow.
std::uint64_t ReadNumber(const std::string& bytes, std::size_t& at) {
    const auto first = static_cast<std::uint8_t>(bytes.at(at++));
    int extra = 0;
    while (extra < 8 && (first & (0x80 >> extra)) != 0) {
        ++extra;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < extra; ++i) {
        value |= std::uint64_t{static_cast<std::uint8_t>(bytes.at(at++))} << (8 * i);
    }
    if (extra < 8) {
        value |= std::uint64_t{first & (0xFFu >> (extra + 1))} << (8 * extra);
    }
    return value;
}

// The packed streams' offsets and sizes from a plain header, which begins
// with the pack info.
std::vector<std::pair<std::uint64_t, std::uint64_t>> PackedStreams(const std::string& archive) {
    std::uint64_t headerOffset = 0;
    for (int i = 0; i < 8; ++i) {
        headerOffset |= std::uint64_t{static_cast<std::uint8_t>(archive.at(12 + i))} << (8 * i);
    }
    std::size_t at = static_cast<std::size_t>(32 + headerOffset);
    EXPECT_EQ(archive.substr(at, 3), std::string("\x01\x04\x06", 3));
    at += 3;
    std::uint64_t offset = 32 + ReadNumber(archive, at);
    const std::uint64_t count = ReadNumber(archive, at);
    EXPECT_EQ(archive.at(at++), '\x09');
    std::vector<std::pair<std::uint64_t, std::uint64_t>> streams;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t size = ReadNumber(archive, at);
        streams.emplace_back(offset, size);
        offset += size;
    }
    return streams;
}

TEST(Bcj2Folder, ADamagedBcj2StreamIsRefusedAndTheOldArchiveLeftAsItWas) {
    ScratchFolder scratch;
    fs::permissions(scratch.Write("ls", ReadFile("/usr/bin/ls")), fs::perms::owner_all);
    fs::permissions(scratch.Write("cp", ReadFile("/usr/bin/cp")), fs::perms::owner_all);
    const ProcessResult made =
        RunCollecting({"7zz", "a", "-mx9", "-ms=on", "-mhc=off", "s.7z", "ls", "cp"}, {},
                      scratch.Path().string());
    ASSERT_EQ(made.ExitCode, 0) << Joined(made);
    const std::string good = ReadFile(scratch / "s.7z");
    const auto streams = PackedStreams(good);
    // 7zz's order: the code, the decisions, the calls, the jumps.
    ASSERT_EQ(streams.size(), 4u);
    struct Case {
        const char* What;
        std::size_t Stream;
        double Where; // of the stream's length
    };
    const std::vector<Case> cases = {
        {"the decisions' first byte", 1, 0.0},
        {"a decision in the middle", 1, 0.5},
        {"the last decision", 1, 0.99},
        {"a call address", 2, 0.5},
        {"a jump address", 3, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::string damaged = good;
        const auto [offset, size] = streams[c.Stream];
        const auto at = static_cast<std::size_t>(
            offset + static_cast<std::uint64_t>(c.Where * static_cast<double>(size)));
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        scratch.Write("old.7z", damaged);
        // Replacing one of the two has the block unpacked.
        const std::string file = scratch.Write("new/cp", "a new cp\n");
        const ProcessResult run =
            RunArchiver({"a", scratch.Path().string() + "\\old", "-t7z", file}, scratch.Path());
        EXPECT_EQ(run.ExitCode, 2) << Joined(run);
        EXPECT_NE(run.Errors.find("damaged"), std::string::npos) << run.Errors;
        EXPECT_TRUE(ReadFile(scratch / "old.7z") == damaged) << "the old archive changed";
    }
}

// The main stream of a BCJ2 folder is not decoded while it is written, by
// whatever method: the check reads the whole folder back from the file.
TEST(Bcj2Folder, OurBcj2FolderDamagedAfterItIsWrittenFailsItsCheck) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "the damaging archiver is built for Linux only";
    }
    ScratchFolder scratch;
    fs::permissions(scratch.Write("ls", ReadFile("/usr/bin/ls")), fs::perms::owner_all);
    for (const char* method : {"-m0=LZMA2", "-m0=PPMd", "-m0=LZMA"}) {
        SCOPED_TRACE(method);
        const ProcessResult run = RunCollecting(
            {DAMAGING_ARCHIVER_PATH, "a", "out", "-t7z", "-mx9", method, "ls"}, {}, scratch.Path());
        EXPECT_EQ(run.ExitCode, 2) << Joined(run);
        EXPECT_NE(run.Errors.find("out.7z: the new archive failed its check"), std::string::npos)
            << run.Errors;
        EXPECT_FALSE(fs::exists(scratch / "out.7z"));
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

} // namespace
