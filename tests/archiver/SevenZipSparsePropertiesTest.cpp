// A 7z file list where each property is defined for some entries only, in
// patterns that cross many 64-entry words, mixed with entries that have no
// data, and folders: an update that keeps them must give every one back the
// times, attributes and flags it had, and no others. 7zz reads both sides.

#include "ArchiverSupport.h"
#include "OutputFile.h"
#include "ScratchFolder.h"
#include "SevenZipHeader.h"
#include "SevenZipModel.h"
#include "SevenZipNames.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t SignatureSize = 32;
constexpr std::size_t EntryCount = 200;
constexpr std::uint64_t SomeFiletime = 133000000000000001ULL;

std::string EntryName(std::size_t i) {
    std::string name = "e" + std::to_string(1000 + i).substr(1);
    if (i % 17 == 0) {
        name += " Grüße";
    }
    if (i == 5) {
        name += " \xF0\x9F\x98\x80"; // outside the BMP: a surrogate pair
    }
    return name;
}

SevenZipEntry SparseEntry(std::size_t i) {
    SevenZipEntry entry;
    entry.Name = SevenZipStoredName(EntryName(i));
    const bool isFolder = i % 7 == 3;
    entry.IsEmptyFile = !isFolder;
    if (i % 3 != 0) {
        entry.Modified = SomeFiletime + i * 1234567;
    }
    if (i % 5 == 0) {
        entry.Created = SomeFiletime + i * 7654321;
    }
    if (i % 64 == 63 || i == 130) {
        entry.Accessed = SomeFiletime + i * 111;
    }
    if (i % 2 == 0) {
        // Modes, and a mode on a folder, so that what is stored differs from
        // what 7zz shows of an entry without attributes.
        entry.Attributes = isFolder     ? 0x10u | 0x8000u | (040750u << 16)
                           : i % 4 == 0 ? 0x20u | 0x8000u | (0100640u << 16)
                                        : 0x21u;
    }
    return entry;
}

// 7zz lists an empty CRC for entries without data once the archive holds
// some data: a trait of the archive, not of the entry.
std::vector<ListedEntry> ListedEntries(const std::string& archive) {
    std::vector<ListedEntry> entries = ListWith7zz(archive).Entries;
    for (auto& entry : entries) {
        if (entry.count("CRC") != 0 && entry.at("CRC").empty()) {
            entry.erase("CRC");
        }
    }
    return entries;
}

// An archive of entries without data, as another writer may leave one.
void WriteSparseArchive(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    OutputFile out(fd, path);
    out.Write(Bytes(SignatureSize, 0));
    SevenZipHeaderModel model;
    for (std::size_t i = 0; i < EntryCount; ++i) {
        model.Entries.Append(SparseEntry(i));
    }
    const Bytes header = EncodeSevenZipHeader(model);
    out.Write(header);
    out.Flush();
    const Bytes signature = EncodeSignatureHeader(0, header.size(), Crc32Of(header));
    out.WriteAt(0, signature.data(), signature.size());
    out.Flush();
    close(fd);
}

TEST(SevenZipSparseProperties, EntriesKeepExactlyThePropertiesTheyHadThroughAnUpdate) {
    ScratchFolder scratch;
    const std::string archive = scratch / "old.7z";
    WriteSparseArchive(archive);
    const std::vector<ListedEntry> before = ListedEntries(archive);
    ASSERT_EQ(before.size(), EntryCount);
    // The fixture says what it means to: 7zz sees each property where it was set.
    for (std::size_t i = 0; i < EntryCount; ++i) {
        SCOPED_TRACE(EntryName(i));
        const SevenZipEntry entry = SparseEntry(i);
        ListedEntry listed = before[i];
        EXPECT_EQ(listed["Path"], EntryName(i));
        const std::string& attributes = listed["Attributes"];
        EXPECT_EQ(attributes.find('D') != std::string::npos, !entry.IsEmptyFile);
        EXPECT_EQ(!listed["Modified"].empty(), entry.Modified.has_value());
        EXPECT_EQ(!listed["Created"].empty(), entry.Created.has_value());
        EXPECT_EQ(!listed["Accessed"].empty(), entry.Accessed.has_value());
        EXPECT_EQ(attributes != (entry.IsEmptyFile ? "" : "D"), entry.Attributes.has_value())
            << attributes;
    }

    // One entry replaced from the middle of every column, one added.
    const std::size_t replaced = 20;
    scratch.Write(EntryName(replaced), "now with data");
    scratch.Write("added.txt", "added");
    const ProcessResult run =
        RunArchiver({"a", "old.7z", EntryName(replaced), "added.txt"}, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);
    ASSERT_TRUE(TestsCleanWith7zz(archive));

    const std::vector<ListedEntry> after = ListedEntries(archive);
    ASSERT_EQ(after.size(), EntryCount + 1);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < EntryCount; ++i) {
        if (i != replaced) {
            SCOPED_TRACE(EntryName(i));
            EXPECT_EQ(after[kept++], before[i]) << "kept in its place with all it had";
        }
    }
    EXPECT_EQ(after[EntryCount - 1].at("Path"), EntryName(replaced));
    EXPECT_EQ(after[EntryCount - 1].at("Size"), "13");
    EXPECT_EQ(after[EntryCount].at("Path"), "added.txt");
    EXPECT_EQ(ExtractWith7zz(archive, EntryName(replaced)), "now with data");
}

} // namespace
