// Adding to or replacing in a 7zz-made solid archive of thousands of small
// files: the update must come out about as small as 7zz's own, with its
// header packed and the replaced file's neighbours in one block again, and
// every old entry as it was. 7zz is the only reader asked.

#include "ArchiverSupport.h"
#include "ScratchFolder.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr int SmallFiles = 3000;

std::string SmallFileName(int index) {
    return "f" + std::to_string(index) + ".txt";
}

// Small files of text, a subfolder, an empty file and an empty folder.
void MakeSmallFiles(const ScratchFolder& scratch) {
    for (int i = 0; i < SmallFiles; ++i) {
        const auto seed = static_cast<unsigned>(i + 1);
        scratch.Write("files/" + SmallFileName(i),
                      TextLikeContent(60 + static_cast<std::size_t>(i % 7) * 40, seed));
    }
    scratch.Write("files/sub/inner.txt", TextLikeContent(500, 9999));
    scratch.Write("files/empty", "");
    fs::create_directories(scratch / "files/emptydir");
}

std::uint64_t SignaturePointer(const std::string& archive) {
    std::ifstream in(archive, std::ios::binary);
    char start[32] = {};
    in.read(start, sizeof start);
    std::uint64_t offset = 0;
    for (int i = 7; i >= 0; --i) {
        offset = offset << 8 | static_cast<unsigned char>(start[12 + i]);
    }
    return 32 + offset;
}

// The first byte of the header the start points at: 0x17 for an encoded one.
int FirstHeaderByte(const std::string& archive) {
    std::ifstream in(archive, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(SignaturePointer(archive)));
    return in.get();
}

std::map<std::string, ListedEntry> ListingByPath(const std::string& archive) {
    std::map<std::string, ListedEntry> entries;
    for (auto& entry : ListWith7zz(archive).Entries) {
        entries[entry["Path"]] = entry;
    }
    return entries;
}

// What must not change for an entry that the update keeps. A rewritten
// block's entries may get another method and packed size.
ListedEntry KeptProperties(ListedEntry entry) {
    for (const char* packing : {"Path", "Method", "Packed Size", "Block"}) {
        entry.erase(packing);
    }
    return entry;
}

void ExpectExtractsAsOnDisk(const ScratchFolder& scratch, const std::string& archive) {
    const fs::path into = scratch / "extracted";
    fs::remove_all(into);
    const ProcessResult run =
        RunCollecting({"7zz", "x", "-y", "-o" + into.string(), archive}, {}, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);
    std::set<std::string> seen;
    for (const auto& item : fs::recursive_directory_iterator(into)) {
        const std::string path = item.path().lexically_relative(into).string();
        seen.insert(path);
        const fs::path original = fs::path(scratch / "files") / path;
        if (item.is_directory()) {
            EXPECT_TRUE(fs::is_directory(original)) << path;
        } else {
            EXPECT_EQ(ReadFile(item.path().string()), ReadFile(original.string())) << path;
        }
    }
    std::size_t onDisk = 0;
    for (const auto& item : fs::recursive_directory_iterator(scratch / "files")) {
        EXPECT_EQ(seen.count(item.path().lexically_relative(scratch / "files").string()), 1u)
            << item.path();
        ++onDisk;
    }
    EXPECT_EQ(seen.size(), onDisk);
}

TEST(SevenZipManyFilesUpdate, OneFileAddedOrReplacedKeepsTheArchiveAsSmallAs7zzKeepsIt) {
    struct Case {
        const char* Note;
        std::string File; // in files/, written before the update
        bool Replaces;
    };
    const Case cases[] = {
        {"a new file", "added.txt", false},
        {"a file inside the solid block", SmallFileName(SmallFiles / 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        MakeSmallFiles(scratch);
        const ProcessResult made = RunCollecting({"7zz", "a", "-mx5", "-ms=on", "../old.7z", "."},
                                                 {}, (scratch / "files"));
        ASSERT_EQ(made.ExitCode, 0) << Joined(made);
        const auto before = ListingByPath(scratch / "old.7z");
        ASSERT_EQ(before.size(), static_cast<std::size_t>(SmallFiles) + 4);

        scratch.Write("files/" + c.File, "9 bytes!\n");
        fs::copy_file(scratch / "old.7z", scratch / "ours.7z");
        fs::copy_file(scratch / "old.7z", scratch / "theirs.7z");
        const std::string file = scratch / ("files/" + c.File);
        const ProcessResult ours = RunArchiver(
            {"a", scratch / "ours.7z", "-mx5", "-m0=LZMA2", "-t7z", file}, scratch.Path());
        ASSERT_EQ(ours.ExitCode, 0) << Joined(ours);
        const ProcessResult theirs =
            RunCollecting({"7zz", "a", "-mx5", "../theirs.7z", c.File}, {}, (scratch / "files"));
        ASSERT_EQ(theirs.ExitCode, 0) << Joined(theirs);

        const std::string archive = scratch / "ours.7z";
        EXPECT_EQ(FirstHeaderByte(archive), 0x17) << "the header is not packed";
        EXPECT_TRUE(TestsCleanWith7zz(archive));
        ExpectExtractsAsOnDisk(scratch, archive);

        const auto after = ListingByPath(archive);
        EXPECT_EQ(after.size(), before.size() + (c.Replaces ? 0 : 1));
        // A second reader takes the packed header too.
        const ProcessResult bsdtar = RunCollecting({"bsdtar", "-tf", archive});
        EXPECT_EQ(bsdtar.ExitCode, 0) << Joined(bsdtar);
        EXPECT_EQ(
            static_cast<std::size_t>(std::count(bsdtar.Output.begin(), bsdtar.Output.end(), '\n')),
            after.size());
        std::set<std::string> oldBlocks;
        for (const auto& [path, entry] : before) {
            if (path == c.File) {
                continue;
            }
            SCOPED_TRACE(path);
            ASSERT_EQ(after.count(path), 1u);
            EXPECT_EQ(KeptProperties(after.at(path)), KeptProperties(entry));
            // Folders and empty files are in no block: 7zz lists theirs as empty.
            const auto block = after.at(path).find("Block");
            if (block != after.at(path).end() && !block->second.empty()) {
                oldBlocks.insert(block->second);
            }
        }
        EXPECT_EQ(oldBlocks.size(), 1u) << "the old files are not in one block";
        ASSERT_EQ(after.count(c.File), 1u);
        EXPECT_EQ(oldBlocks.count(after.at(c.File).at("Block")), 0u)
            << "the new file shares the old files' block";

        const auto oursSize = fs::file_size(archive);
        const auto theirsSize = fs::file_size(scratch / "theirs.7z");
        EXPECT_LE(oursSize * 100, theirsSize * 101)
            << oursSize << " bytes where 7zz's update has " << theirsSize;
    }
}

} // namespace
