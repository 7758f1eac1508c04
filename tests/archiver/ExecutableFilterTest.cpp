// Executables in 7z archives get the branch filter their header asks for,
// in front of every coder that compresses, as other 7z writers do: Debian's
// 7zz must list the filter, find the unfiltered file's CRC and extract it
// byte for byte; solid blocks of filtered files must survive being written
// again, by 7zz first and then by us.

#include "ArchiverSupport.h"
#include "ExecutableFixtures.h"
#include "ScratchFolder.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

std::string CrcText(const std::string& content) {
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
    char text[9];
    std::snprintf(text, sizeof text, "%08lX", crc);
    return text;
}

struct Executable {
    const char* Name; // never what decides
    std::string Content;
    const char* Filter; // as 7zz lists it first in the Method column
};

std::vector<Executable> Executables() {
    const std::string code = ReadFile("/usr/bin/ls");
    return {
        {"notes.txt", code, "BCJ"},
        {"arm64-tool", ElfHeader(2, 1, 183) + Arm64LikeWords(60000, 1), "ARM64"},
        {"setup.exe", PeHeader(0x80, 0x8664, 0x200) + code.substr(0x200), "BCJ"},
        {"setup32.exe", PeHeader(0x80, 0x014C, 0x200, 0x10B) + code.substr(0x200), "BCJ"},
        {"arm64.exe", PeHeader(0x80, 0xAA64, 0x200) + Arm64LikeWords(60000, 3), "ARM64"},
        {"tool", MachOHeader(0xFEEDFACF, 0x0100000C, true) + Arm64LikeWords(60000, 2), "ARM64"},
    };
}

// Adds one file as Varnel's window does, into a fresh archive.
void Archive(const ScratchFolder& scratch, const std::string& file, const Words& switches) {
    fs::remove(scratch / "out.7z");
    Words arguments = {"a", scratch.Path().string() + "\\out"};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    arguments.push_back(file);
    const ProcessResult run = RunArchiver(arguments, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);
}

TEST(ExecutableFilter, ExecutablesAreFilteredByTheirHeaderAndExtractByteForByte) {
    ScratchFolder scratch;
    struct Case {
        std::size_t Executable;
        Words Switches;
        const char* Filter = nullptr; // where it is not the executable's own
    };
    std::vector<Case> cases;
    for (const char* method : {"LZMA2", "LZMA", "PPMd", "BZip2", "Deflate"}) {
        for (const char* level : {"-mx1", "-mx5", "-mx8", "-mx9"}) {
            // At the two highest levels x86 code goes in BCJ2's four streams.
            const bool split = std::string(level) >= "-mx8";
            cases.push_back(
                {0, {"-t7z", level, std::string("-m0=") + method}, split ? "BCJ2" : nullptr});
        }
    }
    for (std::size_t e = 1; e < Executables().size(); ++e) {
        cases.push_back({e, {"-t7z", "-mx5", "-m0=LZMA2"}});
        const bool x86 = std::string(Executables()[e].Filter) == "BCJ";
        cases.push_back({e, {"-t7z", "-mx9", "-m0=PPMd"}, x86 ? "BCJ2" : nullptr});
    }
    for (const std::size_t e : {2, 3}) {
        cases.push_back({e, {"-t7z", "-mx9", "-m0=LZMA2"}, "BCJ2"});
    }
    const std::vector<Executable> executables = Executables();
    for (const auto& c : cases) {
        const Executable& executable = executables[c.Executable];
        SCOPED_TRACE(std::string(executable.Name) + " " + c.Switches[1] + " " + c.Switches[2]);
        const std::string file = scratch.Write(executable.Name, executable.Content);
        Archive(scratch, file, c.Switches);
        const std::string archive = scratch / "out.7z";
        const SevenZipListing listing = ListWith7zz(archive);
        ASSERT_EQ(listing.Entries.size(), 1u);
        const std::string method = listing.Entries[0].at("Method");
        const std::string filter = c.Filter ? c.Filter : executable.Filter;
        EXPECT_EQ(method.rfind(filter + " ", 0), 0u) << method;
        EXPECT_EQ(listing.Entries[0].at("CRC"), CrcText(executable.Content));
        EXPECT_TRUE(TestsCleanWith7zz(archive));
        EXPECT_TRUE(ExtractWith7zz(archive, executable.Name) == executable.Content);
        fs::remove(file);
    }
}

// Our reading of the headers against 7zz's, which looks at a file's
// content once its mode or name marks it as a program.
TEST(ExecutableFilter, SevenZzChoosesTheSameFilterForEveryExecutable) {
    ScratchFolder scratch;
    for (const auto& executable : Executables()) {
        SCOPED_TRACE(executable.Name);
        const std::string file = scratch.Write(executable.Name, executable.Content);
        fs::permissions(file, fs::perms::owner_all);
        fs::remove(scratch / "theirs.7z");
        const ProcessResult made =
            RunCollecting({"7zz", "a", "theirs.7z", executable.Name}, {}, scratch.Path().string());
        ASSERT_EQ(made.ExitCode, 0) << Joined(made);
        const SevenZipListing listing = ListWith7zz(scratch / "theirs.7z");
        ASSERT_EQ(listing.Entries.size(), 1u);
        const std::string method = listing.Entries[0].at("Method");
        EXPECT_EQ(method.rfind(std::string(executable.Filter) + " ", 0), 0u) << method;
        fs::remove(file);
    }
}

TEST(ExecutableFilter, WhatIsNotAnExecutableOrIsStoredIsNotFiltered) {
    ScratchFolder scratch;
    const std::string code = ReadFile("/usr/bin/ls");
    struct Case {
        const char* What;
        const char* Name;
        std::string Content;
        Words Switches;
    };
    const std::vector<Case> cases = {
        {"text named as a program", "tool.exe", TextLikeContent(100000, 3), {"-mx5"}},
        {"MZ without a PE header", "setup.exe", "MZ" + X86LikeCode(100000, 4), {"-mx5"}},
        {"an ELF header cut short", "ls", code.substr(0, 40), {"-mx5"}},
        {"ELF for RISC-V", "riscv", ElfHeader(2, 1, 243) + X86LikeCode(100000, 5), {"-mx5"}},
        {"an executable at Save", "ls", code, {"-mx0"}},
        {"an executable stored by choice", "ls", code, {"-mx5", "-m0=Copy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string file = scratch.Write(c.Name, c.Content);
        Words switches = {"-t7z"};
        switches.insert(switches.end(), c.Switches.begin(), c.Switches.end());
        Archive(scratch, file, switches);
        const SevenZipListing listing = ListWith7zz(scratch / "out.7z");
        ASSERT_EQ(listing.Entries.size(), 1u);
        const std::string method = listing.Entries[0].at("Method");
        EXPECT_EQ(method.find("BCJ"), std::string::npos) << method;
        EXPECT_EQ(method.find("ARM64"), std::string::npos) << method;
        EXPECT_TRUE(ExtractWith7zz(scratch / "out.7z", c.Name) == c.Content);
        fs::remove(file);
    }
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

std::string MethodOf(const std::string& archive, const std::string& name) {
    for (const auto& entry : ListWith7zz(archive).Entries) {
        if (entry.at("Path") == name) {
            return entry.at("Method");
        }
    }
    return "";
}

// 7zz puts the three programs in one filtered solid block. Replacing one
// has us unpack that block through its filter and write the other two
// again, filtered; replacing a second has us unpack our own block; the
// first, replaced again, leaves a filtered block of its own.
TEST(ExecutableFilter, SolidBlocksOfExecutablesAreWrittenAgainFilteredAndReadBackAgain) {
    for (const char* method : {"LZMA2", "PPMd", "LZMA"}) {
        SCOPED_TRACE(method);
        ScratchFolder scratch;
        std::map<std::string, std::string> files = {{"ls", ReadFile("/usr/bin/ls")},
                                                    {"cp", ReadFile("/usr/bin/cp")},
                                                    {"mv", ReadFile("/usr/bin/mv")},
                                                    {"notes.txt", TextLikeContent(50000, 6)}};
        for (const auto& [name, content] : files) {
            // 7zz filters only what its mode or name marks as a program.
            fs::permissions(scratch.Write(name, content), fs::perms::owner_all);
        }
        const ProcessResult made =
            RunCollecting({"7zz", "a", "-ms=on", "-mx5", std::string("-m0=") + method, "s.7z", "ls",
                           "cp", "mv", "notes.txt"},
                          {}, scratch.Path().string());
        ASSERT_EQ(made.ExitCode, 0) << Joined(made);
        const std::string archive = scratch / "s.7z";
        ASSERT_EQ(MethodOf(archive, "cp").rfind("BCJ ", 0), 0u) << MethodOf(archive, "cp");

        for (const auto& [replaced, from] :
             {std::pair<const char*, const char*>{"ls", "/usr/bin/rm"},
              {"cp", "/usr/bin/ln"},
              {"ls", "/usr/bin/ls"}}) {
            SCOPED_TRACE(std::string("replacing ") + replaced);
            files[replaced] = ReadFile(from);
            const std::string file = scratch.Write(std::string("new/") + replaced, files[replaced]);
            const ProcessResult run = RunArchiver({"a", scratch.Path().string() + "\\s", "-t7z",
                                                   "-mx5", std::string("-m0=") + method, file},
                                                  scratch.Path());
            ASSERT_EQ(run.ExitCode, 0) << Joined(run);
            ExpectHolds(archive, files);
            EXPECT_EQ(MethodOf(archive, "mv").rfind("BCJ ", 0), 0u) << MethodOf(archive, "mv");
            EXPECT_EQ(MethodOf(archive, replaced).rfind("BCJ ", 0), 0u)
                << MethodOf(archive, replaced);
        }
    }
}

} // namespace
