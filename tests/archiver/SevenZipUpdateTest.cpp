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

// Relative names in `words`, such as old.7z, resolve against `folder`. The exit code is not
// checked here, so each caller has to look at it.
ProcessResult RunIn(const Words& words, const fs::path& folder) {
    return RunCollecting(words, {}, folder.string());
}

// What 7zz lists of each entry, without what depends on how it is packed.
std::map<std::string, ListedEntry> StableListing(const std::string& archive) {
    std::map<std::string, ListedEntry> entries;
    for (auto& entry : ListWith7zz(archive).Entries) {
        // Built from a list of wanted keys, so Block and Packed Size, which an update may change,
        // stay out of the comparison.
        ListedEntry kept;
        for (const char* key : {"Size", "Modified", "Created", "Accessed", "Attributes", "CRC",
                                "Encrypted", "Folder", "Method"}) {
            // A key that 7zz did not list stays absent. Reading it through operator[] would insert
            // an empty string, and two maps differ when one has an empty value where the other has
            // no key.
            if (entry.count(key) != 0) {
                kept[key] = entry[key];
            }
        }
        // Entries with the same path collapse into one here, the later one winning, so the map's
        // size counts distinct paths.
        entries[entry["Path"]] = kept;
    }
    return entries;
}

// What 7zz extracts (links as links), each path with its kind and content.
std::map<std::string, std::string> Extracted(const std::string& archive, const fs::path& into,
                                             const Words& extra = {}) {
    // ViewOf extracts into the same folder each time. A file left from the earlier extraction
    // would pass for one that the archive still holds.
    fs::remove_all(into);
    Words words = {"7zz", "x", "-snl", "-y", "-o" + into.string()};
    words.insert(words.end(), extra.begin(), extra.end());
    words.push_back(archive);
    // Runs in the parent, because `into` was just deleted and is back only once 7zz creates it.
    const ProcessResult run = RunIn(words, into.parent_path());
    // EXPECT rather than ASSERT, which returns without a value and so works only in a void
    // function.
    EXPECT_EQ(run.ExitCode, 0) << Joined(run);
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(into)) {
        // Lexically: a link must not be followed to its target's name.
        const std::string path = item.path().lexically_relative(into).string();
        // Asked before is_directory, which follows links and would record a link to a folder as a
        // folder.
        if (item.is_symlink()) {
            tree[path] = "link to " + fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            tree[path] = "folder";
        } else {
            // The kind in front keeps the values apart: a file whose text is "folder" gives "file:
            // folder", not "folder".
            tree[path] = "file: " + ReadFile(item.path().string());
        }
    }
    return tree;
}

// Keeps each verbose line whole, since mode, owner, size and time stand in it beside the name.
// Text after the last newline is dropped: "x\ny" gives just "x".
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
        // The top six bits stay 100101, the opcode of BL, and only the 26-bit offset varies: word
        // 1 is 0x94000025. For the 4000 words used below the largest offset is 3999 * 37 = 147963,
        // so the modulus does not come into play.
        const std::uint32_t word = 0x94000000u | static_cast<std::uint32_t>(i * 37 % 0x3FFFFFF);
        for (int b = 0; b < 4; ++b) {
            // Low byte first, as ARM64 instructions lie in memory: 0x94000025 becomes 25 00 00 94.
            code.push_back(static_cast<char>(word >> (8 * b)));
        }
    }
    return code;
}

// Everything an archive holds as the two readers see it, old entries only.
struct ArchiveView {
    std::map<std::string, ListedEntry> Listing;
    // Path to kind and content, in the form that Extracted writes.
    std::map<std::string, std::string> Tree;
    // Left empty where bsdtar cannot read the archive, so there is then nothing to compare.
    std::vector<std::string> BsdtarListing;
};

// Reads the archive afresh on each call and returns copies, so a view stays valid after the
// archive is updated and after the next call empties scratch/view.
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
    // Walks the old view only, so an entry found just in the new one goes unnoticed here. The
    // callers check the added entry, and one of them the number of paths, themselves.
    for (const auto& [path, entry] : before.Listing) {
        if (path == replaced) {
            continue;
        }
        SCOPED_TRACE(path);
        // Stops at a missing path, because at() would throw on the next line. ASSERT leaves only
        // this function; the calling test goes on.
        ASSERT_EQ(after.Listing.count(path), 1u);
        ListedEntry kept = after.Listing.at(path);
        ListedEntry expected = entry;
        // Method is compared too when nothing was replaced, since adding a file gives no reason to
        // pack an old block again.
        if (!replaced.empty()) {
            kept.erase("Method");
            expected.erase("Method");
        }
        EXPECT_EQ(kept, expected);
    }
    for (const auto& [path, content] : before.Tree) {
        if (path != replaced) {
            // A lost path compares as "missing", which no value from Extracted equals. The failure
            // then names the path and the loop goes on to the others.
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
    // Runs on the view of the untouched old.7z and checks that it has the trait the case is about.
    // Otherwise a switch without effect would let the case pass while testing nothing special.
    std::function<void(const ArchiveView&)> ExpectBefore;
};

std::vector<MadeByCase> MadeByCases() {
    const Words files = {"a.txt", "m.txt", "z.txt", "code.bin", "link", "dir", "empty"};
    // Holds `files` by reference, which works because each call happens before MadeByCases
    // returns; the Words it gives back are independent.
    auto make = [&files](Words switches) {
        Words words = {"7zz", "a", "-snl"};
        words.insert(words.end(), switches.begin(), switches.end());
        words.push_back("old.7z");
        words.insert(words.end(), files.begin(), files.end());
        return words;
    };
    // Works in two steps: attributeOf("a.txt", "Modified") gives a function, which then takes the
    // view. A key that 7zz did not list reads as "", while an unknown path throws from at(). The
    // checks capture attributeOf by value, because they run after MadeByCases has returned.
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
             // The small l is the type letter of the Unix mode that 7zz prints, as in lrwxrwxrwx.
             EXPECT_NE(attributeOf("link", "Attributes")(view).find('l'), std::string::npos);
             // Needs -snl in both runs of 7zz: when adding, so that the link is not stored as a
             // copy of a.txt, and when extracting, so that it comes back as a link.
             EXPECT_EQ(view.Tree.at("link"), "link to a.txt");
         }},
        {"7zz, no modification times",
         make({"-mtm=off"}),
         {},
         {},
         true,
         [attributeOf](const ArchiveView& view) {
             // An empty result covers both a key that is absent and one listed without a value.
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
             // Only the data is encrypted, not the header, so StableListing can read the names
             // without a password and just the extraction is given one.
             EXPECT_EQ(attributeOf("a.txt", "Encrypted")(view), "+");
         }},
        {"7zz, the ARM64 filter before LZMA2, solid",
         make({"-mf=ARM64"}),
         {},
         {},
         false,
         [attributeOf](const ArchiveView& view) {
             // rfind from position 0 can match only at the start, so this asks whether Method
             // begins with ARM64. The space after it means that another method follows in the
             // chain.
             EXPECT_EQ(attributeOf("m.txt", "Method")(view).rfind("ARM64 ", 0), 0u);
         }},
        {"7zz, solid, updated with PPMd",
         make({"-ms=on"}),
         {"-m0=PPMd"},
         {},
         true,
         [](const ArchiveView&) {}},
        {"7zz, one solid PPMd block, updated with PPMd",
         make({"-m0=PPMd", "-ms=on"}),
         {"-m0=PPMd", "-mx9"},
         {},
         true,
         [attributeOf](const ArchiveView& view) {
             EXPECT_EQ(attributeOf("m.txt", "Method")(view).rfind("PPMD", 0), 0u);
         }},
        {"bsdtar, links and modes",
         {"bsdtar", "--format", "7zip", "-cf", "old.7z", "a.txt", "m.txt", "z.txt", "code.bin",
          "link", "dir", "empty"},
         {"-m0=Deflate"},
         {},
         true,
         [attributeOf](const ArchiveView& view) {
             // This is the 0750 that the test sets on a.txt, so the archive holds a mode that the
             // update could lose.
             EXPECT_NE(attributeOf("a.txt", "Attributes")(view).find("-rwxr-x---"),
                       std::string::npos);
         }},
    };
}

// Each case updates old.7z twice: new.txt is added, then m.txt replaced. Each view is compared
// with the one before it, so the second comparison also shows that new.txt outlives the next
// update.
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
        // The target is relative, so the link's text is exactly a.txt whatever the scratch folder
        // is called.
        fs::create_symlink("a.txt", scratch / "link");
        const ProcessResult made = RunIn(c.Make, scratch.Path());
        ASSERT_EQ(made.ExitCode, 0) << Joined(made);
        const ArchiveView original = ViewOf(scratch, "old.7z", c.Password, c.BsdtarReads);
        c.ExpectBefore(original);

        Words add = {"a", "old.7z"};
        add.insert(add.end(), c.OurSwitches.begin(), c.OurSwitches.end());
        // The file name has to stay the last word, because the second run swaps it through
        // add.back() and keeps the switches.
        add.push_back("new.txt");
        const ProcessResult added = RunArchiver(add, scratch.Path());
        ASSERT_EQ(added.ExitCode, 0) << Joined(added);
        const ArchiveView afterAdding = ViewOf(scratch, "old.7z", c.Password, c.BsdtarReads);
        // No path equals the empty name, so listing and tree are compared in full, Method
        // included.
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
        // One path more than at first: new.txt came in, and replacing m.txt neither adds nor loses
        // a path.
        EXPECT_EQ(afterReplacing.Listing.size(), original.Listing.size() + 1);

        Words test = {"7zz", "t"};
        // Testing unpacks the data to check its CRCs, so encrypted entries need the password here
        // too.
        test.insert(test.end(), c.Password.begin(), c.Password.end());
        test.push_back("old.7z");
        EXPECT_EQ(RunIn(test, scratch.Path()).ExitCode, 0);
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

// Flips one bit in place, so the byte is sure to change and the file keeps its size. An offset
// from 0 up counts from the start, a negative one from the end: -3 is the third byte from the
// last.
void FlipByte(const std::string& path, std::streamoff offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(offset, offset < 0 ? std::ios::end : std::ios::beg);
    // Noted before get() moves past the byte, so that put() lands on the byte just read. The seekp
    // between them is also what a file stream needs to turn from reading to writing.
    const auto at = file.tellg();
    const char byte = static_cast<char>(file.get() ^ 0x40);
    file.seekp(at);
    file.put(byte);
}

TEST(SevenZipUpdate, WhatCannotBeKeptExactlyIsRefusedAndTheArchiveLeftAsItWas) {
    struct Case {
        const char* Note;
        Words Make; // 7zz's switches for old.7z of a.txt and m.txt
        // Runs after 7zz has made old.7z and before our archiver sees it.
        std::function<void(const std::string& archive)> Damage;
        // new.txt is a plain addition; m.txt replaces an entry, so the block it shares with a.txt
        // has to be unpacked.
        const char* Adding;
        const char* Message;
    };
    const auto none = [](const std::string&) {};
    // The offsets aim at parts of the format. Byte 14 lies in the start header, bytes 12 to 31,
    // which the CRC at byte 8 covers. Byte -3 lies in the header at the end of the file. Byte 200
    // lies in the packed data, which begins at byte 32; damage there shows only when the block is
    // unpacked, so those cases replace m.txt.
    const Case cases[] = {
        {"an encrypted header", {"-psecret", "-mhe=on"}, none, "new.txt", "header is encrypted"},
        {"a solid encrypted block losing a file",
         {"-psecret", "-ms=on"},
         none,
         "m.txt",
         "encrypted (AES)"},
        {"a truncated archive",
         {},
         [](const std::string& archive) { fs::resize_file(archive, fs::file_size(archive) / 2); },
         "new.txt",
         "is damaged: truncated: "},
        {"a damaged header",
         {},
         [](const std::string& archive) { FlipByte(archive, -3); },
         "new.txt",
         "is damaged: the header does not match its CRC"},
        {"a damaged start header",
         {},
         [](const std::string& archive) { FlipByte(archive, 14); },
         "new.txt",
         "is damaged: the start header does not match its CRC"},
        {"damaged data in a solid block that must be unpacked",
         {"-ms=on"},
         [](const std::string& archive) { FlipByte(archive, 200); },
         "m.txt",
         "damaged"},
        {"damaged data in a solid PPMd block that must be unpacked",
         {"-m0=PPMd", "-ms=on"},
         [](const std::string& archive) { FlipByte(archive, 200); },
         "m.txt",
         "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        scratch.Write("a.txt", TextLikeContent(20'000, 1));
        scratch.Write("m.txt", TextLikeContent(20'000, 2));
        scratch.Write("new.txt", "new");
        Words make = {"7zz", "a"};
        make.insert(make.end(), c.Make.begin(), c.Make.end());
        make.insert(make.end(), {"old.7z", "a.txt", "m.txt"});
        ASSERT_EQ(RunIn(make, scratch.Path()).ExitCode, 0);
        c.Damage(scratch / "old.7z");
        // Read after the damage, so the last comparison is with the very bytes our archiver was
        // given.
        const std::string before = ReadFile(scratch / "old.7z");

        const ProcessResult run = RunArchiver({"a", "old.7z", c.Adding}, scratch.Path());
        // 2 is 7-Zip's exit code for a fatal error.
        EXPECT_EQ(run.ExitCode, 2) << Joined(run);
        EXPECT_EQ(run.Errors.rfind("ERROR: old.7z", 0), 0u) << run.Errors;
        EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
        // "Success" is glibc's text for errno 0, so it would mean that the message reports a
        // system error where there was none.
        EXPECT_EQ(run.Errors.find("Success"), std::string::npos) << run.Errors;
        // A bare == keeps a failure from printing the bytes of both archives, as EXPECT_EQ would.
        EXPECT_TRUE(ReadFile(scratch / "old.7z") == before) << "the old archive changed";
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

// 7zz stores the first name, so the later runs must store theirs as 7zz does
// to replace it rather than add a second entry.
TEST(SevenZipUpdate, NamesOfAnyBytesAreReplacedNotDuplicatedAndExtractAsTheyWere) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "names of bytes that are not UTF-8 are POSIX's; Windows names are UTF-16";
    }
    struct Case {
        const char* Note;
        std::string Stem; // the files are Stem.txt and Stem.doc
    };
    // ed a0 80 would be U+D800, half of a surrogate pair, which UTF-8 forbids. 251 letters and
    // ".txt" make 255 bytes, the longest file name Linux takes. The last literal is split before
    // its e, since \x9fe would read as a single escape.
    const Case cases[] = {
        {"Latin-1, not UTF-8", "lat\xe9in"},
        {"an encoded surrogate, not UTF-8", "half\xed\xa0\x80pair"},
        {"a sequence too short, and the letter it would collide with", "cut\xc3 and \xee\xbf\xa9"},
        {"255 bytes", std::string(251, 'n')},
        {"UTF-8", "Gr\xc3\xbc\xc3\x9f"
                  "e \xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        const std::string text = c.Stem + ".txt";
        const std::string document = c.Stem + ".doc";
        scratch.Write(text, "first text");
        scratch.Write(document, "a document");
        ASSERT_EQ(RunIn({"7zz", "a", "old.7z", text}, scratch.Path()).ExitCode, 0);
        ASSERT_EQ(RunArchiver({"a", "old.7z", document}, scratch.Path()).ExitCode, 0);
        scratch.Write(text, "second text");
        const ProcessResult run = RunArchiver({"a", "old.7z", text}, scratch.Path());
        ASSERT_EQ(run.ExitCode, 0) << Joined(run);

        // Counts the entries themselves, not a map by path, so a second entry of the same name
        // would show.
        EXPECT_EQ(ListWith7zz(scratch / "old.7z").Entries.size(), 2u) << "replaced, not added";
        EXPECT_TRUE(TestsCleanWith7zz(scratch / "old.7z"));
        const auto tree = Extracted(scratch / "old.7z", scratch / "out");
        const std::map<std::string, std::string> expected = {{text, "file: second text"},
                                                             {document, "file: a document"}};
        // The keys are the names on disk byte for byte, so 7zz has to turn each stored name back
        // into its original bytes.
        EXPECT_EQ(tree, expected);
    }
}

// An archive whose attribute words hold the permissions without the file
// type, as some writers make them: the words of 7zz's plain header are
// patched and the CRCs made right again.
void DropFileTypeBits(const std::string& path, std::size_t files) {
    // Patched in memory without changing any length, so all offsets and sizes in the file stay
    // right.
    std::string archive = ReadFile(path);
    // Reads little-endian, starting from the highest byte: 78 56 gives 0x5678.
    auto number = [&archive](std::size_t at, int bytes) {
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            value = value << 8 | static_cast<unsigned char>(archive[at + i]);
        }
        return value;
    };
    auto put32 = [&archive](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            archive[at + i] = static_cast<char>(value >> (8 * i));
        }
    };
    auto crc = [](const std::string& bytes) {
        std::uint32_t value = 0xFFFFFFFF;
        for (const char c : bytes) {
            value ^= static_cast<unsigned char>(c);
            for (int k = 0; k < 8; ++k) {
                // CRC-32 one bit at a time. 0 - (value & 1) is all ones when the low bit is set
                // and zero otherwise, so the polynomial is applied only for a set bit.
                value = value >> 1 ^ (0xEDB88320 & (0 - (value & 1)));
            }
        }
        return ~value;
    };
    // The start header holds the header's offset at byte 12, counted from the end of the 32-byte
    // signature header, and its size at byte 20.
    const std::size_t header = 32 + number(12, 8);
    const std::size_t headerSize = number(20, 8);
    // A packed header would start with 0x17 and hold the attribute words compressed, where the
    // search below could not find them. The caller therefore makes the archive with -mhc=off.
    ASSERT_EQ(archive[header], '\x01') << "a plain header";
    // Attributes (0x15) of `files` words, all defined, not external.
    const std::string property = {'\x15', static_cast<char>(2 + 4 * files), '\x01', '\x00'};
    // For two files the size byte is 2 + 4 * 2 = 10: the two flag bytes and two words. A 7z number
    // takes a single byte only below 0x80, so the pattern works for at most 31 files.
    const auto found = archive.find(property, header);
    ASSERT_NE(found, std::string::npos);
    for (std::size_t i = 0; i < files; ++i) {
        const std::size_t at = found + property.size() + 4 * i;
        const auto word = static_cast<std::uint32_t>(number(at, 4));
        // The Unix mode fills the upper 16 bits, with the file type in the top four. Mode 0100644
        // gives 0x81A4 there, and the mask leaves 0x01A4, the permissions alone.
        ASSERT_NE(word & 0xF0000000u, 0u) << "7zz wrote the file type";
        put32(at, word & 0x0FFFFFFFu);
    }
    // Has to come before the CRC at byte 8: this one is stored at byte 28, inside the 20 bytes
    // that the other covers.
    put32(28, crc(archive.substr(header, headerSize)));
    put32(8, crc(archive.substr(12, 20)));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << archive;
}

TEST(SevenZipUpdate, AttributeWordsWithoutTheFileTypeKeepTheirFilesWhenUpdatedWithPpmd) {
    ScratchFolder scratch;
    scratch.Write("a.txt", TextLikeContent(30'000, 1));
    scratch.Write("b.txt", TextLikeContent(10'000, 2));
    scratch.Write("new.txt", "new");
    ASSERT_EQ(RunIn({"7zz", "a", "-mhc=off", "old.7z", "a.txt", "b.txt"}, scratch.Path()).ExitCode,
              0);
    // The count must match the files just archived, since it is part of the byte pattern searched
    // for.
    DropFileTypeBits(scratch / "old.7z", 2);
    // Shows that both CRCs were put right, so the update meets a valid archive with unusual
    // attributes and not a damaged one.
    ASSERT_TRUE(TestsCleanWith7zz(scratch / "old.7z"));
    // Taken after the patch, so the update is held to the words without the file type.
    const ArchiveView before = ViewOf(scratch, "old.7z", {}, true);

    const ProcessResult run = RunArchiver({"a", "old.7z", "-m0=PPMd", "new.txt"}, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);
    const ArchiveView after = ViewOf(scratch, "old.7z", {}, true);
    ExpectKept(before, after, "");
    // Checked against the content itself too, as two views that were wrong in the same way would
    // still agree.
    EXPECT_EQ(after.Tree.at("a.txt"), "file: " + TextLikeContent(30'000, 1));
    // Shows that the switch took effect for the new file, while ExpectKept has the old ones keep
    // their method.
    EXPECT_EQ(after.Listing.at("new.txt").at("Method").rfind("PPMD", 0), 0u);
    EXPECT_TRUE(TestsCleanWith7zz(scratch / "old.7z"));
}

} // namespace
