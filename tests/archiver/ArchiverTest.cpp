// The built 7z.exe used as a user would, its archives read back by Debian's
// 7zz and Python's zipfile, never by the library that wrote them.

#include "ArchiverSupport.h"
#include "ScratchFolder.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// One set of switches and how the resulting archive must look to the independent readers.
struct MethodCase {
    Words Switches;
    const char* Archive;      // the file the archiver must write
    const char* ListedMethod; // 7zz's Method column starts with it
    int ZipCompressType;      // as Python reads it, -1 for 7z
};

// The fixed rows cover the method names, the defaults and storing: -mx0 gives Copy whatever method
// is named, and -m0=Copy keeps storing even at -mx9. The loop below adds the levels for both
// types.
std::vector<MethodCase> MethodCases() {
    std::vector<MethodCase> cases = {
        {{"-t7z", "-m0=LZMA", "-mx5"}, "out.7z", "LZMA:", -1},
        {{"-t7z", "-m0=LZMA2", "-mx5"}, "out.7z", "LZMA2:", -1},
        {{"-t7z", "-m0=PPMd", "-mx5"}, "out.7z", "PPMD", -1},
        {{"-t7z", "-m0=BZip2", "-mx5"}, "out.7z", "BZip2", -1},
        {{"-t7z", "-m0=Copy", "-mx5"}, "out.7z", "Copy", -1},
        {{"-t7z", "-m0=Deflate", "-mx5"}, "out.7z", "Deflate", -1},
        {{"-t7z", "-m0=bzip2", "-mx0"}, "out.7z", "Copy", -1},
        {{"-t7z", "-m0=LZMA", "-mx0"}, "out.7z", "Copy", -1},
        {{}, "out.7z", "LZMA2:", -1},
        {{"-tzip", "-m0=Deflate", "-mx5"}, "out.zip", "Deflate", 8},
        {{"-tzip", "-m0=Copy", "-mx9"}, "out.zip", "Store", 0},
        {{"-tzip", "-mx0"}, "out.zip", "Store", 0},
        {{"-tzip"}, "out.zip", "Deflate", 8},
    };
    // Level 0 is left out because it stores and would not list as LZMA2 or Deflate; the fixed rows
    // have it.
    for (int level = 1; level <= 9; ++level) {
        const std::string switchText = "-mx" + std::to_string(level);
        cases.push_back({{"-t7z", switchText}, "out.7z", "LZMA2:", -1});
        cases.push_back({{"-tzip", switchText}, "out.zip", "Deflate", 8});
    }
    return cases;
}

// Compresses the same text once per case and checks the archive from outside: 7zz must find it
// intact, name the expected method and return the same bytes, and for zip Python must agree.
TEST(Archiver, EveryTypeMethodAndLevelGivesAnArchiveOthersCanRead) {
    ScratchFolder scratch;
    const std::string content = TextLikeContent(200'000);
    scratch.Write("notes.txt", content);
    for (const auto& c : MethodCases()) {
        std::string trace = c.Archive;
        for (const auto& word : c.Switches) {
            trace += " " + word;
        }
        SCOPED_TRACE(trace);
        // An existing archive would be updated instead of created, so several cases sharing out.7z
        // or out.zip would build on each other. Removing a file that is not there is no error.
        fs::remove(scratch / c.Archive);
        // The archive is given without an extension, so the case also checks that the type alone
        // decides between out.7z and out.zip.
        Words arguments = {"a", scratch.Path().string() + "\\out"};
        arguments.insert(arguments.end(), c.Switches.begin(), c.Switches.end());
        arguments.push_back(scratch / "notes.txt");
        const ProcessResult run = RunArchiver(arguments, scratch.Path());
        ASSERT_EQ(run.ExitCode, 0) << Joined(run);

        const std::string archive = scratch / c.Archive;
        EXPECT_TRUE(TestsCleanWith7zz(archive));
        SevenZipListing listing = ListWith7zz(archive);
        ASSERT_EQ(listing.Entries.size(), 1u);
        EXPECT_EQ(listing.Entries[0]["Path"], "notes.txt");
        // Compares only the beginning, since 7zz may list parameters after the method's name.
        EXPECT_EQ(listing.Entries[0]["Method"].rfind(c.ListedMethod, 0), 0u)
            << listing.Entries[0]["Method"];
        // Compared inside EXPECT_TRUE so that a mismatch does not print 200 000 characters.
        EXPECT_TRUE(ExtractWith7zz(archive, "notes.txt") == content);
        if (c.ZipCompressType >= 0) {
            const auto entries = ReadWithPythonZipfile(archive);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].CompressType, c.ZipCompressType);
            EXPECT_TRUE(entries[0].Content == content);
        }
    }
}

// Checks that a higher level never gives a larger archive for the same text. Equal sizes pass,
// since levels may share settings.
TEST(Archiver, HigherLevelsCompressAtLeastAsTightly) {
    ScratchFolder scratch;
    scratch.Write("notes.txt", TextLikeContent(1'000'000, 7));
    for (const char* type : {"7z", "zip"}) {
        SCOPED_TRACE(type);
        // Zero marks the first level, which has nothing to be compared with.
        std::uintmax_t previous = 0;
        for (const char* level : {"-mx1", "-mx5", "-mx9"}) {
            // Each level writes its own file, such as l-mx1.7z, so no run updates the archive of
            // another.
            const std::string name = std::string("l") + level + "." + type;
            ASSERT_EQ(RunArchiver({"a", name, std::string("-t") + type, level, "notes.txt"},
                                  scratch.Path())
                          .ExitCode,
                      0);
            const auto size = fs::file_size(scratch / name);
            if (previous > 0) {
                EXPECT_LE(size, previous) << level;
            }
            previous = size;
        }
        EXPECT_LT(fs::file_size(scratch / (std::string("l-mx1.") + type)) / 2,
                  fs::file_size(scratch / "notes.txt") / 2);
    }
}

// Packs a script with a known time and mode, a link to it and a file with a non-ASCII name, then
// reads all three back. Entries must carry the bare file name, and a link must be stored as the
// content it leads to.
TEST(Archiver, EntriesKeepTheirNameTimeAndPermissionsAndLinksGiveTheirTarget) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "permission bits and symbolic links are POSIX's";
    }
    ScratchFolder scratch;
    const std::string script = scratch.Write("deep/folder/run me.sh", "#!/bin/sh\necho hi\n");
    // Octal 0750 is the rwxr-x--- looked for in the listing below.
    chmod(script.c_str(), 0750);
    const timespec times[2] = {{1583298367, 0}, {1583298367, 0}}; // 2020-03-04 05:06:07 UTC
    // Set after the file is written, as writing would change the modification time again.
    utimensat(AT_FDCWD, script.c_str(), times, 0);
    fs::create_symlink(script, scratch / "link to script");
    const std::string unicode = scratch.Write("Grüße, 東京.txt", "unicode name\n");

    for (const char* type : {"7z", "zip"}) {
        SCOPED_TRACE(type);
        const std::string archive = scratch / (std::string("kept.") + type);
        // The order of the inputs matters: the file with the non-ASCII name comes last, and the
        // zip check after the loop expects it at index 2.
        const ProcessResult run =
            RunArchiver({"a", scratch.Path().string() + "\\kept", std::string("-t") + type, script,
                         scratch / "link to script", unicode},
                        scratch.Path(), 0);
        ASSERT_EQ(run.ExitCode, 0) << Joined(run);

        auto listing = ListWith7zz(archive);
        ASSERT_EQ(listing.Entries.size(), 3u);
        // Keyed by path, so the checks on the listing do not depend on the order in which 7zz
        // prints the entries.
        std::map<std::string, ListedEntry> byPath;
        for (auto& entry : listing.Entries) {
            byPath[entry["Path"]] = entry;
        }
        ASSERT_EQ(byPath.count("run me.sh"), 1u) << "stored under its own name, no folder";
        // The first 19 characters are the date and time to the second; any fraction after them is
        // ignored.
        EXPECT_EQ(byPath["run me.sh"]["Modified"].substr(0, 19), "2020-03-04 05:06:07");
        EXPECT_NE(byPath["run me.sh"]["Attributes"].find("-rwxr-x---"), std::string::npos)
            << byPath["run me.sh"]["Attributes"];
        ASSERT_EQ(byPath.count("link to script"), 1u);
        EXPECT_EQ(byPath["link to script"]["Attributes"].find('l'), std::string::npos)
            << "a link is stored as the file it points to";
        EXPECT_EQ(ExtractWith7zz(archive, "link to script"), "#!/bin/sh\necho hi\n");
        EXPECT_EQ(ExtractWith7zz(archive, "Grüße, 東京.txt"), "unicode name\n");
    }
    // Python reads only zip, so the archive from the loop's second round is checked here, after
    // the loop.
    const auto zipEntries = ReadWithPythonZipfile(scratch / "kept.zip");
    ASSERT_EQ(zipEntries.size(), 3u);
    for (const auto& entry : zipEntries) {
        if (entry.Name == "run me.sh") {
            EXPECT_EQ(entry.Mode, 0750u);
        }
    }
    EXPECT_EQ(zipEntries[2].Name, "Grüße, 東京.txt") << "the name is marked as UTF-8";
}

// Adds a.txt, then a.doc, then a changed a.txt to one archive. The entry count goes from one to
// two and stays at two, which separates replacing an entry from adding a duplicate.
TEST(Archiver, AnExistingArchiveKeepsItsOtherEntriesAndGetsSameNamesReplaced) {
    for (const char* type : {"7z", "zip"}) {
        SCOPED_TRACE(type);
        // A new folder for each type, because the contents of a.txt change during the round.
        ScratchFolder scratch;
        scratch.Write("a.txt", "first text");
        scratch.Write("a.doc", "a document");
        const std::string archive = scratch / (std::string("a.") + type);
        const std::string typeSwitch = std::string("-t") + type;
        const std::string archiveArgument = scratch.Path().string() + "\\a";

        ASSERT_EQ(RunArchiver({"a", archiveArgument, typeSwitch, scratch / "a.txt"}, scratch.Path())
                      .ExitCode,
                  0);
        ASSERT_EQ(RunArchiver({"a", archiveArgument, typeSwitch, scratch / "a.doc"}, scratch.Path())
                      .ExitCode,
                  0);
        auto listing = ListWith7zz(archive);
        ASSERT_EQ(listing.Entries.size(), 2u) << "a.txt and a.doc share a.7z";
        EXPECT_EQ(ExtractWith7zz(archive, "a.txt"), "first text");
        EXPECT_EQ(ExtractWith7zz(archive, "a.doc"), "a document");

        // The new text has 19 characters against 10 before, so a stale size or leftover old data
        // would show.
        scratch.Write("a.txt", "second, longer text");
        ASSERT_EQ(RunArchiver({"a", archiveArgument, typeSwitch, scratch / "a.txt"}, scratch.Path())
                      .ExitCode,
                  0);
        listing = ListWith7zz(archive);
        ASSERT_EQ(listing.Entries.size(), 2u) << "replaced, not added twice";
        EXPECT_EQ(ExtractWith7zz(archive, "a.txt"), "second, longer text");
        EXPECT_EQ(ExtractWith7zz(archive, "a.doc"), "a document");
        EXPECT_TRUE(TestsCleanWith7zz(archive));
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

// What must hold after a failed run: the old archive as it was, nothing left behind.
struct Snapshot {
    // True for a folder at that path too, in which case Content is empty.
    bool Exists;
    std::string Content;
};

// Reads the content of regular files only. A missing path gives false and an empty string, so two
// snapshots of a file that was never there are equal.
Snapshot Take(const std::string& path) {
    return fs::exists(path) && fs::is_regular_file(path) ? Snapshot{true, ReadFile(path)}
                                                         : Snapshot{fs::exists(path), {}};
}

// Each case begins with a good old.7z, sets up one cause of failure and runs the archiver. The run
// must exit with 2, print one line naming the culprit, and leave both the archive and the folder
// as they were.
TEST(Archiver, FailuresNameTheFileAndLeaveTheOldArchiveUntouched) {
    struct Case {
        const char* Note;
        std::function<Words(const ScratchFolder&)> Arrange; // returns the arguments
        const char* Archive;                                // must stay as it was
        const char* Named;                                  // the message names it
        unsigned long FileSizeLimit;
    };
    const Case cases[] = {
        {"missing input",
         [](const ScratchFolder& s) {
             // One input is good and one is missing: the good one must not be added on its own.
             return Words{"a", s / "old", s / "here.txt", s / "gone.txt"};
         },
         "old.7z", "gone.txt", 0},
        {"input is a folder",
         [](const ScratchFolder& s) {
             fs::create_directory(s / "sub");
             return Words{"a", s / "old", s / "sub"};
         },
         "old.7z", "sub", 0},
        {"a file at the archive's name that is no archive",
         [](const ScratchFolder& s) {
             // The test creates this file itself, and it must survive as plain text.
             s.Write("notes.7z", "my own notes, not an archive");
             return Words{"a", s / "notes", s / "here.txt"};
         },
         "notes.7z", "notes.7z", 0},
        {"a zip archive where a 7z archive is asked for",
         [](const ScratchFolder& s) {
             // The extension makes this a zip archive. Renaming it leaves zip content under a 7z
             // name, so the name alone cannot reveal the mismatch.
             RunArchiver({"a", s / "other.zip", s / "here.txt"}, s.Path());
             fs::rename(s / "other.zip", s / "other.7z");
             return Words{"a", s / "other", "-t7z", s / "here.txt"};
         },
         "other.7z", "other.7z", 0},
        {"the archive would be its own input",
         [](const ScratchFolder& s) {
             // The argument resolves to old.7z, the same file that is given as input.
             return Words{"a", s.Path().string() + "\\old", "-t7z", s / "old.7z"};
         },
         "old.7z", "old.7z", 0},
        {"a folder that is not there",
         [](const ScratchFolder& s) {
             // The folder nowhere does not exist, so no archive can be made there; old.7z is
             // watched only as a bystander.
             return Words{"a", s.Path().string() + "/nowhere\\x", s / "here.txt"};
         },
         "old.7z", "nowhere", 0},
        {"the disk fills up",
         [](const ScratchFolder& s) {
             // Noise stored at -mx0 takes at least its own 300 000 bytes, more than the limit of
             // 200 000 in this row, so writing must fail partway. The limit applies to the
             // archiver's run, not to the test writing the input.
             std::string noise(300'000, '\0');
             unsigned state = 9;
             for (char& c : noise) {
                 state = state * 1103515245u + 12345u;
                 c = static_cast<char>(state >> 24);
             }
             s.Write("noise.bin", noise);
             return Words{"a", s / "old", "-mx0", s / "noise.bin"};
         },
         "old.7z", "old.7z: ", 200'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        scratch.Write("here.txt", "present");
        ASSERT_EQ(
            RunArchiver({"a", scratch / "old", scratch / "here.txt"}, scratch.Path()).ExitCode, 0);
        const Words arguments = c.Arrange(scratch);
        // Taken after Arrange, since some cases create or replace the watched file there.
        const Snapshot before = Take(scratch / c.Archive);

        const ProcessResult run = RunArchiver(arguments, scratch.Path(), c.FileSizeLimit);
        EXPECT_EQ(run.ExitCode, 2) << Joined(run);
        EXPECT_NE(run.Errors.find(c.Named), std::string::npos) << run.Errors;
        // Exactly one line break, so the message is neither missing nor spread over several lines.
        EXPECT_EQ(std::count(run.Errors.begin(), run.Errors.end(), '\n'), 1) << run.Errors;

        const Snapshot after = Take(scratch / c.Archive);
        EXPECT_EQ(after.Exists, before.Exists);
        EXPECT_TRUE(after.Content == before.Content) << "the old archive changed";
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

// Runs the archiver twice under the same memory limit of about 238 MiB. LZMA cannot fit and must
// fail with 8, leaving the old archive alone; PPMd must shrink its model and succeed.
TEST(Archiver, RunningOutOfMemoryExitsWithEightAndKeepsTheOldArchive) {
    // Under a sanitizer, or with the Windows archiver, the limit cannot be applied, and the reason
    // becomes the skip message.
    if (const std::string why = WhyNoAddressSpaceLimit(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ScratchFolder scratch;
    scratch.Write("a.txt", "first");
    ASSERT_EQ(RunArchiver({"a", "a", "a.txt"}, scratch.Path()).ExitCode, 0);
    // Holds the archive with the short text. The input is replaced by 64 MiB only afterwards, so a
    // partial update would be visible.
    const std::string before = ReadFile(scratch / "a.7z");
    scratch.Write("a.txt", std::string(64 << 20, 'a'));
    // LZMA2 fits its workers and dictionary to the memory it may have, PPMd
    // its model; LZMA's one stream at -mx9 on 64 MiB wants a 64 MiB
    // dictionary, whose encoder needs far more than this.
    const ProcessResult run = RunCollecting(
        {"prlimit", "--as=250000000", ArchiverPath(), "a", "a", "-mx9", "-m0=LZMA", "a.txt"}, {},
        scratch.Path());
    EXPECT_EQ(run.ExitCode, 8) << run.Errors;
    EXPECT_NE(run.Errors.find("a.7z: "), std::string::npos) << run.Errors;
    EXPECT_TRUE(ReadFile(scratch / "a.7z") == before);
    EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());

    // PPMd at -mx9 takes two models of 256 MiB where memory allows.
    const ProcessResult fitted = RunCollecting(
        {"prlimit", "--as=250000000", ArchiverPath(), "a", "a", "-mx9", "-m0=PPMd", "a.txt"}, {},
        scratch.Path());
    ASSERT_EQ(fitted.ExitCode, 0) << fitted.Errors;
    const SevenZipListing listing = ListWith7zz(scratch / "a.7z");
    ASSERT_TRUE(listing.Readable);
    // Looks for the entry by name; the check after it stops the test before a missing entry could
    // be dereferenced.
    const auto added =
        std::find_if(listing.Entries.begin(), listing.Entries.end(),
                     [](const ListedEntry& entry) { return entry.at("Path") == "a.txt"; });
    ASSERT_NE(added, listing.Entries.end());
    const std::string method = added->at("Method");
    EXPECT_EQ(method.rfind("PPMD:o32:mem", 0), 0u) << method;
    // The number after mem is a power of two: 28 would mean 256 MiB, more than the whole limit, so
    // a successful run must list a smaller one.
    EXPECT_NE(method, "PPMD:o32:mem28") << "a model that fits the memory, not 256 MiB";
    EXPECT_TRUE(ExtractWith7zz(scratch / "a.7z", "a.txt") == std::string(64 << 20, 'a'));
}

// Takes all permissions from the input and expects an error that names it, with no archive left
// behind.
TEST(Archiver, AnUnreadableInputIsAnError) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "permission bits and another user (setpriv) are POSIX's";
    }
    ScratchFolder scratch;
    const std::string secret = scratch.Write("secret.txt", "hidden");
    chmod(secret.c_str(), 0);
    // The input and the archive share a base name, but only the input ends in .txt, so finding
    // secret.txt in the message shows that the input is named.
    Words command = {ArchiverPath(), "a", scratch / "secret", secret};
    if (geteuid() == 0) {
        // Permissions do not hold back root, so the archiver runs as nobody.
        chmod(scratch.Path().c_str(), 0777);
        // Put in front of the archiver's path, so setpriv is what starts and it then runs the
        // archiver under the other user id. The folder is opened to everyone first, or the failure
        // could come from writing there instead of reading the input.
        command.insert(command.begin(),
                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    const ProcessResult run = RunCollecting(command, {}, scratch.Path());
    EXPECT_EQ(run.ExitCode, 2) << run.Errors;
    EXPECT_NE(run.Errors.find("secret.txt"), std::string::npos) << run.Errors;
    // There was no archive before, so a failed run must not leave even an empty one.
    EXPECT_FALSE(fs::exists(scratch / "secret.7z"));
    EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
}

// Uses a file of 4 294 971 392 bytes, 4096 more than the 32-bit size fields of plain zip can count
// to, and lets Python read it back.
TEST(Archiver, AFileLargerThanFourGibibytesGoesIntoZip64) {
    ScratchFolder scratch;
    const std::string big = scratch / "big.img";
    const std::uintmax_t size = (std::uintmax_t{1} << 32) + 4096;
    {
        // The block closes the file, so all of it is written before the archiver opens it.
        std::ofstream out(big, std::ios::binary);
        // Seeking past the end before writing leaves a gap that reads as zeros, so the file has
        // its full size after only four bytes are written.
        out.seekp(static_cast<std::streamoff>(size - 4));
        out << "tail";
    }
    const ProcessResult run = RunArchiver({"a", "big", "-tzip", "-mx1", "big.img"}, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);

    // Python streams it and checks size, CRC and the last bytes.
    const char* check = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    info = archive.getinfo('big.img')
    total, last = 0, b''
    with archive.open(info) as entry:
        while chunk := entry.read(1 << 22):
            total += len(chunk)
            last = (last + chunk)[-4:]
    print(info.file_size, total, last.decode(), info.compress_type)
)";
    const ProcessResult read = RunCollecting({"python3", "-c", check, scratch / "big.zip"});
    EXPECT_EQ(read.ExitCode, 0) << read.Errors;
    // The size is expected twice: as the archive records it and as counted while reading. The word
    // tail shows that the end arrived, and 8 is Deflate.
    EXPECT_EQ(read.Output, std::to_string(size) + " " + std::to_string(size) + " tail 8\n");
}

// Deflate stores what does not compress in blocks of 64 KiB with a few bytes
// each, so a file somewhat under 4 GiB can come out over it; its local header,
// written before the data, must already hold zip64 sizes. A sparse file stands
// in for the noise: what matters is the header its size gets.
TEST(Archiver, AFileJustUnderFourGibibytesGetsZip64SizesInItsLocalHeader) {
    ScratchFolder scratch;
    // This is 4 294 901 760 bytes, which would still fit in 32 bits. A decision based only on the
    // input's size would therefore leave zip64 out.
    const std::uintmax_t size = (std::uintmax_t{1} << 32) - (64 << 10);
    {
        std::ofstream out(scratch / "big.img", std::ios::binary);
        out.seekp(static_cast<std::streamoff>(size - 4));
        out << "tail";
    }
    const ProcessResult run = RunArchiver({"a", "big", "-tzip", "-mx1", "big.img"}, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);

    // The local header's sizes, and the zip64 field among its extra fields.
    const char* check = R"(
import struct, sys, zipfile
info = zipfile.ZipFile(sys.argv[1]).getinfo('big.img')
with open(sys.argv[1], 'rb') as archive:
    archive.seek(info.header_offset)
    header = archive.read(30)
    packed, unpacked, name_length, extra_length = struct.unpack('<IIHH', header[18:30])
    archive.seek(name_length, 1)
    extra = archive.read(extra_length)
zip64 = '-'
while len(extra) >= 4:
    kind, length = struct.unpack('<HH', extra[:4])
    if kind == 1 and length >= 16:
        zip64 = '%d %d' % struct.unpack('<QQ', extra[4:20])
    extra = extra[4 + length:]
print('%x %x %s %d' % (packed, unpacked, zip64, info.file_size))
)";
    const ProcessResult read = RunCollecting({"python3", "-c", check, scratch / "big.zip"});
    EXPECT_EQ(read.ExitCode, 0) << read.Errors;
    std::stringstream fields(read.Output);
    std::string packed, unpacked, zip64Unpacked, zip64Packed, listedSize;
    // The script prints the zip64 sizes in the order they are stored, unpacked first. Without the
    // field it prints a single dash, so the later values move up by one and listedSize stays
    // empty.
    fields >> packed >> unpacked >> zip64Unpacked >> zip64Packed >> listedSize;
    // All bits set in both 32-bit fields means that the real sizes are in the zip64 field.
    EXPECT_EQ(packed, "ffffffff") << read.Output;
    EXPECT_EQ(unpacked, "ffffffff") << read.Output;
    EXPECT_NE(zip64Unpacked, "-") << "no zip64 field in the local header: " << read.Output;
    EXPECT_EQ(listedSize, std::to_string(size));
    // Reads the size through a second tool as well, so the header is not judged by the script
    // alone.
    const SevenZipListing listing = ListWith7zz(scratch / "big.zip");
    ASSERT_EQ(listing.Entries.size(), 1u);
    EXPECT_EQ(listing.Entries[0].at("Size"), std::to_string(size));
}

} // namespace

namespace {

// Lets 7zz make an archive with nested folders and an empty file, adds one file with the archiver
// under test, and checks that the entries without content survive the rewrite.
TEST(Archiver, AnArchiveMadeByAnotherToolKeepsItsFoldersAndEmptyFilesWhenUpdated) {
    for (const char* type : {"7z", "zip"}) {
        SCOPED_TRACE(type);
        ScratchFolder scratch;
        scratch.Write("d/sub/f.txt", "inside");
        scratch.Write("empty.txt", "");
        scratch.Write("new.txt", "added");
        const std::string archive = std::string("old.") + type;
        ASSERT_EQ(
            RunCollecting({"7zz", "a", archive, "d", "empty.txt"}, {}, scratch.Path()).ExitCode, 0);
        // No type switch is given, so the type has to come from the extension of the existing
        // archive.
        ASSERT_EQ(RunArchiver({"a", archive, "new.txt"}, scratch.Path()).ExitCode, 0);

        EXPECT_TRUE(TestsCleanWith7zz(scratch / archive));
        std::map<std::string, std::string> attributes;
        for (auto& entry : ListWith7zz(scratch / archive).Entries) {
            std::string path = entry["Path"];
            // Reduces each entry to a short description that can be compared as a whole. A folder
            // is known by its Folder column or by attributes starting with D; a file is described
            // by its size, so inside gives file of 6.
            attributes[path] = entry["Folder"] == "+" || entry["Attributes"].find('D') == 0
                                   ? "folder"
                                   : "file of " + entry["Size"];
        }
        // The folders d and d/sub must remain entries of their own, not merely parts of the path
        // of f.txt.
        const std::map<std::string, std::string> expected = {
            {"d", "folder"},
            {"d/sub", "folder"},
            {"d/sub/f.txt", "file of 6"},
            {"empty.txt", "file of 0"},
            {"new.txt", "file of 5"},
        };
        EXPECT_EQ(attributes, expected);
        EXPECT_EQ(ExtractWith7zz(scratch / archive, "d/sub/f.txt"), "inside");
    }
}

// Names come from outside: one that holds a line break or a terminal's
// escape sequence must neither forge a second line nor colour the terminal.
TEST(Archiver, AFailureNamingAHostileNameStillWritesOneLine) {
    // Arrange prepares the folder and returns the command line; Escaped is the visible form in
    // which the name must appear in the message.
    struct Case {
        const char* Note;
        std::function<Words(const ScratchFolder&)> Arrange; // returns the arguments
        const char* Escaped;                                // the line holds it
    };
    const Case cases[] = {
        {"an old zip entry's name, its local header damaged",
         [](const ScratchFolder& s) {
             // Overwriting the first four bytes breaks the signature of the entry's local header,
             // while the central directory at the end still holds the name. The archiver can thus
             // read the name but not the entry, and has to report it. The raw string leaves the
             // backslash sequences for Python to turn into the real characters.
             const ProcessResult made = RunCollecting({"python3", "-c", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    archive.writestr("r\u00e9\nd\x1b[31m.txt", "red")
data = bytearray(open(sys.argv[1], "rb").read())
data[0:4] = b"XXXX"
open(sys.argv[1], "wb").write(data)
)",
                                                       s / "old.zip"});
             // An EXPECT and not an ASSERT, because an ASSERT returns without a value and this
             // lambda has to return the arguments.
             EXPECT_EQ(made.ExitCode, 0) << made.Errors;
             return Words{"a", s / "old.zip", s / "here.txt"};
         },
         "of r\xc3\xa9\\nd\\x1b[31m.txt at"},
        {"a missing input whose name holds a line break",
         [](const ScratchFolder& s) {
             // The name holds a line break, an escape, a tab and a delete character. Each must
             // come out as backslash text, so the line break is printed as a backslash and an n.
             return Words{"a", s / "old", s / "gone\n\x1b[31mred\t\x7f.txt"};
         },
         "gone\\n\\x1b[31mred\\t\\x7f.txt: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        if (TestingWindowsArchiver() && std::string(c.Note).find("missing") == 0) {
            continue; // Windows file names hold no line breaks
        }
        ScratchFolder scratch;
        scratch.Write("here.txt", "present");
        const ProcessResult run = RunArchiver(c.Arrange(scratch), scratch.Path());
        EXPECT_EQ(run.ExitCode, 2) << Joined(run);
        EXPECT_NE(run.Errors.find(c.Escaped), std::string::npos) << run.Errors;
        EXPECT_EQ(std::count(run.Errors.begin(), run.Errors.end(), '\n'), 1) << run.Errors;
        // With the count above, this places the only line break at the very end.
        EXPECT_EQ(run.Errors.back(), '\n');
        // The raw escape character must be gone; its printed form, a backslash followed by x1b, is
        // harmless to the terminal.
        EXPECT_EQ(run.Errors.find('\x1b'), std::string::npos) << run.Errors;
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

} // namespace
