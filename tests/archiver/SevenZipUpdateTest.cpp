// Updating 7z archives that other tools made: every entry the update does
// not replace must come out as it was (content, name, times, attributes,
// links), read back by Debian's 7zz and by bsdtar, never by our own reader.

#include "ArchiverSupport.h"
#include "ScratchFolder.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

std::string Joined(const ProcessResult& run) {
    return "exit " + std::to_string(run.ExitCode) + "\nstdout: " + run.Output +
           "\nstderr: " + run.Errors;
}

ProcessResult RunIn(const Words& words, const fs::path& folder) {
    return RunCollecting(words, {}, folder.string());
}

// What 7zz lists of each entry, without what depends on how it is packed.
std::map<std::string, ListedEntry> StableListing(const std::string& archive) {
    std::map<std::string, ListedEntry> entries;
    for (auto& entry : ListWith7zz(archive).Entries) {
        ListedEntry kept;
        for (const char* key : {"Size", "Modified", "Created", "Accessed", "Attributes", "CRC",
                                "Encrypted", "Folder", "Method"}) {
            if (entry.count(key) != 0) {
                kept[key] = entry[key];
            }
        }
        entries[entry["Path"]] = kept;
    }
    return entries;
}

// What 7zz extracts (links as links), each path with its kind and content.
std::map<std::string, std::string> Extracted(const std::string& archive, const fs::path& into,
                                             const Words& extra = {}) {
    fs::remove_all(into);
    Words words = {"7zz", "x", "-snl", "-y", "-o" + into.string()};
    words.insert(words.end(), extra.begin(), extra.end());
    words.push_back(archive);
    const ProcessResult run = RunIn(words, into.parent_path());
    EXPECT_EQ(run.ExitCode, 0) << Joined(run);
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(into)) {
        // Lexically: a link must not be followed to its target's name.
        const std::string path = item.path().lexically_relative(into).string();
        if (item.is_symlink()) {
            tree[path] = "link to " + fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            tree[path] = "folder";
        } else {
            tree[path] = "file: " + ReadFile(item.path().string());
        }
    }
    return tree;
}

std::vector<std::string> BsdtarLines(const std::string& archive) {
    const ProcessResult run = RunCollecting({"bsdtar", "-tvf", archive});
    EXPECT_EQ(run.ExitCode, 0) << Joined(run);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = run.Output.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(run.Output.substr(start, end - start));
    }
    return lines;
}

// Words whose top bits look like ARM64 branches, which the ARM64 filter
// rewrites: decoded without the filter, they would come out wrong.
std::string Arm64LikeCode(std::size_t words) {
    std::string code;
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint32_t word = 0x94000000u | static_cast<std::uint32_t>(i * 37 % 0x3FFFFFF);
        for (int b = 0; b < 4; ++b) {
            code.push_back(static_cast<char>(word >> (8 * b)));
        }
    }
    return code;
}

// Everything an archive holds as the two readers see it, old entries only.
struct ArchiveView {
    std::map<std::string, ListedEntry> Listing;
    std::map<std::string, std::string> Tree;
    std::vector<std::string> BsdtarListing;
};

ArchiveView ViewOf(const ScratchFolder& scratch, const std::string& archive, const Words& password,
                   bool bsdtarReads) {
    return {StableListing(scratch / archive),
            Extracted(scratch / archive, scratch / "view", password),
            bsdtarReads ? BsdtarLines(scratch / archive) : std::vector<std::string>{}};
}

// The old view's entries, except `replaced`, must all be in the new one as
// they were. Files that shared a solid block with the replaced one are
// written again, so their method may change; nothing else may.
void ExpectKept(const ArchiveView& before, const ArchiveView& after, const std::string& replaced) {
    for (const auto& [path, entry] : before.Listing) {
        if (path == replaced) {
            continue;
        }
        SCOPED_TRACE(path);
        ASSERT_EQ(after.Listing.count(path), 1u);
        ListedEntry kept = after.Listing.at(path);
        ListedEntry expected = entry;
        if (!replaced.empty()) {
            kept.erase("Method");
            expected.erase("Method");
        }
        EXPECT_EQ(kept, expected);
    }
    for (const auto& [path, content] : before.Tree) {
        if (path != replaced) {
            EXPECT_EQ(after.Tree.count(path) ? after.Tree.at(path) : "missing", content) << path;
        }
    }
    for (const auto& line : before.BsdtarListing) {
        if (line.find(replaced) == std::string::npos) {
            EXPECT_NE(std::find(after.BsdtarListing.begin(), after.BsdtarListing.end(), line),
                      after.BsdtarListing.end())
                << line;
        }
    }
}

struct MadeByCase {
    const char* Note;
    Words Make;        // run in the scratch folder; writes old.7z
    Words OurSwitches; // for our updates
    Words Password;    // for 7zz's extraction
    // bsdtar lists no archive with encrypted entries or the ARM64 filter.
    bool BsdtarReads;
    std::function<void(const ArchiveView&)> ExpectBefore;
};

std::vector<MadeByCase> MadeByCases() {
    const Words files = {"a.txt", "m.txt", "z.txt", "code.bin", "link", "dir", "empty"};
    auto make = [&files](Words switches) {
        Words words = {"7zz", "a", "-snl"};
        words.insert(words.end(), switches.begin(), switches.end());
        words.push_back("old.7z");
        words.insert(words.end(), files.begin(), files.end());
        return words;
    };
    auto attributeOf = [](const char* path, const char* key) {
        return [path, key](const ArchiveView& view) {
            const ListedEntry& entry = view.Listing.at(path);
            return entry.count(key) != 0 ? entry.at(key) : std::string();
        };
    };
    return {
        {"7zz, solid, links kept as links",
         make({"-ms=on"}),
         {},
         {},
         true,
         [attributeOf](const ArchiveView& view) {
             EXPECT_NE(attributeOf("link", "Attributes")(view).find('l'), std::string::npos);
             EXPECT_EQ(view.Tree.at("link"), "link to a.txt");
         }},
        {"7zz, no modification times",
         make({"-mtm=off"}),
         {},
         {},
         true,
         [attributeOf](const ArchiveView& view) {
             EXPECT_EQ(attributeOf("a.txt", "Modified")(view), "");
         }},
        {"7zz, creation and access times",
         make({"-mtc=on", "-mta=on"}),
         {},
         {},
         true,
         [attributeOf](const ArchiveView& view) {
             EXPECT_NE(attributeOf("a.txt", "Created")(view), "");
             EXPECT_NE(attributeOf("a.txt", "Accessed")(view), "");
         }},
        {"7zz, encrypted entries, one folder each",
         make({"-psecret", "-ms=off"}),
         {},
         {"-psecret"},
         false,
         [attributeOf](const ArchiveView& view) {
             EXPECT_EQ(attributeOf("a.txt", "Encrypted")(view), "+");
         }},
        {"7zz, the ARM64 filter before LZMA2, solid",
         make({"-mf=ARM64"}),
         {},
         {},
         false,
         [attributeOf](const ArchiveView& view) {
             EXPECT_EQ(attributeOf("m.txt", "Method")(view).rfind("ARM64 ", 0), 0u);
         }},
        {"7zz, solid, updated with PPMd",
         make({"-ms=on"}),
         {"-m0=PPMd"},
         {},
         true,
         [](const ArchiveView&) {}},
        {"bsdtar, links and modes",
         {"bsdtar", "--format", "7zip", "-cf", "old.7z", "a.txt", "m.txt", "z.txt", "code.bin",
          "link", "dir", "empty"},
         {"-m0=Deflate"},
         {},
         true,
         [attributeOf](const ArchiveView& view) {
             EXPECT_NE(attributeOf("a.txt", "Attributes")(view).find("-rwxr-x---"),
                       std::string::npos);
         }},
    };
}

TEST(SevenZipUpdate, ArchivesOfOtherToolsKeepEveryOtherEntryAfterAddingAndReplacing) {
    for (const auto& c : MadeByCases()) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        const std::string script = scratch.Write("a.txt", TextLikeContent(30'000, 1));
        fs::permissions(script, fs::perms(0750));
        scratch.Write("m.txt", TextLikeContent(20'000, 2));
        scratch.Write("z.txt", TextLikeContent(10'000, 3));
        scratch.Write("code.bin", Arm64LikeCode(4000));
        scratch.Write("empty", "");
        scratch.Write("new.txt", "added later\n");
        fs::create_directory(scratch / "dir");
        fs::create_symlink("a.txt", scratch / "link");
        const ProcessResult made = RunIn(c.Make, scratch.Path());
        ASSERT_EQ(made.ExitCode, 0) << Joined(made);
        const ArchiveView original = ViewOf(scratch, "old.7z", c.Password, c.BsdtarReads);
        c.ExpectBefore(original);

        Words add = {"a", "old.7z"};
        add.insert(add.end(), c.OurSwitches.begin(), c.OurSwitches.end());
        add.push_back("new.txt");
        const ProcessResult added = RunArchiver(add, scratch.Path());
        ASSERT_EQ(added.ExitCode, 0) << Joined(added);
        const ArchiveView afterAdding = ViewOf(scratch, "old.7z", c.Password, c.BsdtarReads);
        ExpectKept(original, afterAdding, "");
        EXPECT_EQ(afterAdding.Tree.at("new.txt"), "file: added later\n");

        // m.txt shares the solid block of the solid archives with others.
        scratch.Write("m.txt", "replaced\n");
        add.back() = "m.txt";
        const ProcessResult replaced = RunArchiver(add, scratch.Path());
        ASSERT_EQ(replaced.ExitCode, 0) << Joined(replaced);
        const ArchiveView afterReplacing = ViewOf(scratch, "old.7z", c.Password, c.BsdtarReads);
        ExpectKept(afterAdding, afterReplacing, "m.txt");
        EXPECT_EQ(afterReplacing.Tree.at("m.txt"), "file: replaced\n");
        EXPECT_EQ(afterReplacing.Listing.size(), original.Listing.size() + 1);

        Words test = {"7zz", "t"};
        test.insert(test.end(), c.Password.begin(), c.Password.end());
        test.push_back("old.7z");
        EXPECT_EQ(RunIn(test, scratch.Path()).ExitCode, 0);
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

} // namespace
