// Damaged 7z archives that sit where the archiver adds to them: every byte
// of the old archive must be accounted for, or the run is refused with the
// damage named, the archive left byte for byte as it was and nothing beside
// it. Reading a header costs memory in proportion to the header, not to the
// counts it claims.

#include "ArchiverSupport.h"
#include "ScratchFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <lzma.h>
#include <set>

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

std::string FromBase64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const std::size_t value = alphabet.find(c);
        if (value == std::string::npos) {
            continue;
        }
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return bytes;
}

void AppendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

std::uint32_t Crc32(const std::string& bytes) {
    return lzma_crc32(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0);
}

// A 7z file of the packed streams, then the header, behind a start header
// that points at it.
std::string SevenZipFile(const std::string& packed, const std::string& header) {
    std::string pointer;
    AppendLittleEndian(pointer, packed.size(), 8);
    AppendLittleEndian(pointer, header.size(), 8);
    AppendLittleEndian(pointer, Crc32(header), 4);
    std::string file = {'7', 'z', '\xBC', '\xAF', '\x27', '\x1C', 0, 4};
    AppendLittleEndian(file, Crc32(pointer), 4);
    return file + pointer + packed + header;
}

// One file, keep.txt, in LZMA2: its packed stream and its plain header.
const std::string KeptPacked = FromBase64("AQAicHJlY2lvdXMgZGF0YSB0aGF0IG11c3Qgbm90IHZhbmlzaAoA");
const std::string KeptHeader = FromBase64(
    "AQQGAAEJJwAHCwEAASEhAQAMIwAICgEC1BbKAAAFARkMAAAAAAAAAAAAAAAAERMAawBlAGUAcAAuAHQAeAB0AAAAGQAUCg"
    "EAh7UPPFKZ3QEVBgEAIICkgQAA");

std::string LzmaPacked(const std::string& plain, lzma_options_lzma& options) {
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string packed(plain.size() + plain.size() / 8 + 65536, '\0');
    std::size_t used = 0;
    const lzma_ret done = lzma_raw_buffer_encode(
        filters, nullptr, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
        reinterpret_cast<std::uint8_t*>(packed.data()), &used, packed.size());
    EXPECT_EQ(done, LZMA_OK);
    packed.resize(used);
    return packed;
}

void AppendNumber(std::string& out, std::uint64_t value) {
    // The longest form: a first byte of 0xFF and eight bytes of value.
    out.push_back('\xFF');
    AppendLittleEndian(out, value, 8);
}

std::string ArchiveWithPackedHeader(const std::string& plain);

// A header packed with LZMA that declares `files` files, followed by far
// fewer bytes of names than so many files need: empty names, or names of
// bytes that do not compress.
std::string ArchiveDeclaringFiles(std::uint64_t files, std::size_t nameBytes,
                                  bool noiseNames = false) {
    std::string plain = {1, 5};
    AppendNumber(plain, files);
    plain.push_back(0x11);
    AppendNumber(plain, nameBytes + 1);
    plain.push_back(0);
    plain += noiseNames ? Noise(nameBytes, 5) : std::string(nameBytes, '\0');
    plain.append(2, '\0');
    return ArchiveWithPackedHeader(plain);
}

// A 7z of no data whose header, packed with LZMA, unpacks to `plain`.
std::string ArchiveWithPackedHeader(const std::string& plain) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.dict_size = 1 << 20;
    const std::string packed = LzmaPacked(plain, options);
    std::string properties;
    properties.push_back(static_cast<char>((options.pb * 5 + options.lp) * 9 + options.lc));
    AppendLittleEndian(properties, options.dict_size, 4);

    std::string header = {0x17, 0x06, 0x00, 0x01, 0x09};
    AppendNumber(header, packed.size());
    header += std::string{0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x23, 0x03, 0x01, 0x01, 0x05};
    header += properties;
    header.push_back(0x0C);
    AppendNumber(header, plain.size());
    header += std::string{0x00, 0x00};
    return SevenZipFile(packed, header);
}

struct DamageCase {
    const char* Note;
    std::string Archive;
    const char* Message;
};

std::vector<DamageCase> DamageCases() {
    std::string withTail = SevenZipFile(KeptPacked, KeptHeader) + "trailing bytes";
    std::string headerCut = KeptHeader.substr(0, 14);
    std::string gapBefore = SevenZipFile(KeptPacked + "gap", KeptHeader);
    std::string twoFiles = KeptHeader;
    twoFiles[KeptHeader.find("\x05\x01\x19") + 1] = 2; // the file list's count
    std::string padding = KeptHeader;
    padding[KeptHeader.find("\x19\x0C") + 5] = 1;
    std::string packInfoId = KeptHeader;
    packInfoId[7] = 0x0B; // where the pack info's End belongs
    return {
        {"a start header that points at no header, in a longer file",
         FromBase64("N3q8ryccAASNm9UPAAAAAAAAAAAAAAAAAAAAAAAAAAABACJwcmVjaW91cyBkYXRhIHRoYXQgbXVzdC"
                    "Bub3QgdmFuaXNoCgABBAYAAQknAAcLAQABISEBAAwjAAgKAQLUFsoAAAUBGQwAAAAAAAAAAAAAAAAR"
                    "EwBrAGUAZQBwAC4AdAB4AHQAAAAZABQKAQCHtQ88UpndARUGAQAggKSBAAA="),
         "the start header points at no header"},
        {"a header that ends at its second byte, the rest unread",
         FromBase64("N3q8ryccAAQhFjtmJwAAAAAAAABbAAAAAAAAABTzXxsBACJwcmVjaW91cyBkYXRhIHRoYXQgbXVzdC"
                    "Bub3QgdmFuaXNoCgABAAQGAAEJJwAHCwEAASEhAQAMIwAICgEC1BbKAAAFARkMAAAAAAAAAAAAAAAA"
                    "ERMAawBlAGUAcAAuAHQAeAB0AAAAGQAUCgEAh7UPPFKZ3QEVBgEAIICkgQAA"),
         "the header ends early: 89 of its bytes follow its end"},
        {"bytes after the header", withTail, "data after the archive's header"},
        {"bytes between the packed stream and the header", gapBefore,
         "bytes 71 to 74 belong to no packed stream and no header"},
        {"a file list that counts more files than it names", SevenZipFile(KeptPacked, twoFiles),
         "a file list of 2 files and 1 names"},
        {"padding that is not zeros", SevenZipFile(KeptPacked, padding),
         "padding in the file list that is not zeros"},
        {"a header cut in its folder list", SevenZipFile(KeptPacked, headerCut),
         "the header ends before its folder info does"},
        {"a folder id where the pack info ends", SevenZipFile(KeptPacked, packInfoId),
         "an id 0x0B in the pack info"},
        {"a packed header that declares 32 million files", ArchiveDeclaringFiles(32'000'000, 1000),
         "a file list of 32000000 files whose names take 1001 bytes"},
    };
}

void ExpectRefusedAndUntouched(const ScratchFolder& scratch, const std::string& name,
                               const std::string& message, int exitCode = 2) {
    const std::string before = ReadFile(scratch / name);
    const std::set<fs::path> filesBefore(fs::directory_iterator(scratch.Path()), {});
    const ProcessResult run = RunArchiver({"a", name, "new.txt"}, scratch.Path());
    EXPECT_EQ(run.ExitCode, exitCode) << Joined(run);
    EXPECT_EQ(run.Errors.rfind("ERROR: " + name, 0), 0u) << run.Errors;
    EXPECT_NE(run.Errors.find(message), std::string::npos) << run.Errors;
    EXPECT_TRUE(ReadFile(scratch / name) == before) << "the old archive changed";
    EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(scratch.Path()), {}), filesBefore);
}

TEST(SevenZipDamage, AnArchiveWithBytesNothingAccountsForIsRefusedAndLeftAsItWas) {
    for (const auto& c : DamageCases()) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        scratch.Write("new.txt", "new");
        scratch.Write("old.7z", c.Archive);
        ExpectRefusedAndUntouched(scratch, "old.7z", std::string(" is damaged: ") + c.Message);
    }
}

// The archive built from parts is sound as it stands: the cases above fail
// for their damage, not for the way they were made.
TEST(SevenZipDamage, TheSoundArchiveTheCasesAreMadeFromUpdatesAndKeepsItsFile) {
    ScratchFolder scratch;
    scratch.Write("new.txt", "new");
    scratch.Write("old.7z", SevenZipFile(KeptPacked, KeptHeader));
    const ProcessResult run = RunArchiver({"a", "old.7z", "new.txt"}, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);
    EXPECT_EQ(ExtractWith7zz(scratch / "old.7z", "keep.txt"),
              "precious data that must not vanish\n");
    EXPECT_EQ(ExtractWith7zz(scratch / "old.7z", "new.txt"), "new");
}

// 7zz names nothing that it reads from standard input; such an archive is
// sound, as 7zz lists it, but cannot be updated without a name to match.
TEST(SevenZipDamage, AFileWithoutANameIsRefusedAsSuchNotAsDamage) {
    std::string nameless = KeptHeader;
    nameless.erase(nameless.find("\x11\x13"), 2 + 0x13);
    ScratchFolder scratch;
    scratch.Write("new.txt", "new");
    scratch.Write("old.7z", SevenZipFile(KeptPacked, nameless));
    EXPECT_TRUE(TestsCleanWith7zz(scratch / "old.7z"));
    ExpectRefusedAndUntouched(scratch, "old.7z",
                              "old.7z: cannot be updated: its files have no names");
}

// Headers that claim millions of files are refused before anything is sized
// for them: under an address-space limit, sizing them would run out of
// memory (exit 8) rather than find the damage (exit 2): a few KB that unpack
// to 32 MB of empty names, megabytes of names that could not name so many
// files, and a few KB that claim to unpack to 64 MB, which are not unpacked.
TEST(SevenZipDamage, AHeaderDeclaringMillionsOfFilesIsRefusedWithinASmallMemoryLimit) {
    if (const std::string why = WhyNoAddressSpaceLimit(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct Case {
        const char* Note;
        std::string Archive;
        const char* Message;
    };
    const Case cases[] = {
        {"32 MB of empty names packed into a few KB", ArchiveDeclaringFiles(32'000'000, 32'000'000),
         "old.7z is damaged: a file list of 32000000 files whose names take 32000001 bytes"},
        {"64 MB packed into a few KB", ArchiveDeclaringFiles(32'000'000, 64'000'000),
         "old.7z: cannot be updated: its packed header of "},
        {"4 MB of names that do not compress", ArchiveDeclaringFiles(32'000'000, 4'000'000, true),
         "old.7z is damaged: a file list of 32000000 files whose names take 4000001 bytes"},
    };
    EXPECT_LT(cases[0].Archive.size(), 5'000u);
    EXPECT_LT(cases[1].Archive.size(), 10'000u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        scratch.Write("new.txt", "new");
        scratch.Write("old.7z", c.Archive);
        const ProcessResult run =
            RunCollecting({"prlimit", "--as=200000000", ArchiverPath(), "a", "old.7z", "new.txt"},
                          {}, scratch.Path());
        EXPECT_EQ(run.ExitCode, 2) << Joined(run);
        EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
        EXPECT_TRUE(ReadFile(scratch / "old.7z") == c.Archive);
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

// A sound file list of 4 million folders, all but the first with empty
// names, packed into 14 KB (the first name is noise, which keeps the header
// within what a packed header may unpack to). 7zz reads it; so must an update,
// keeping every folder, within an address-space limit far below what millions
// of entries each held whole would take.
TEST(SevenZipDamage, ASoundHeaderOfMillionsOfFoldersIsKeptWithinASmallMemoryLimit) {
    if (const std::string why = WhyNoAddressSpaceLimit(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    constexpr std::uint64_t folders = 4'000'000;
    std::string firstName = Noise(12'000, 7);
    std::replace(firstName.begin(), firstName.end(), '\0', '\1');
    std::string plain = {1, 5};
    AppendNumber(plain, folders);
    plain.push_back(0x0E); // no entry has data
    AppendNumber(plain, folders / 8);
    plain.append(folders / 8, '\xFF');
    plain.push_back(0x11);
    AppendNumber(plain, 1 + firstName.size() + 2 * folders);
    plain.push_back(0);
    plain += firstName;
    plain.append(2 * folders, '\0');
    plain.append(2, '\0');
    const std::string archive = ArchiveWithPackedHeader(plain);
    EXPECT_LT(archive.size(), 16'000u);

    ScratchFolder scratch;
    scratch.Write("new.txt", "new");
    scratch.Write("old.7z", archive);
    const ProcessResult run =
        RunCollecting({"prlimit", "--as=150000000", ArchiverPath(), "a", "old.7z", "new.txt"}, {},
                      scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);
    const ProcessResult test = RunCollecting({"7zz", "t", "old.7z"}, {}, scratch.Path());
    EXPECT_EQ(test.ExitCode, 0) << Joined(test);
    EXPECT_NE(test.Output.find("Folders: 4000000\nFiles: 1\n"), std::string::npos) << test.Output;
    EXPECT_EQ(ExtractWith7zz(scratch / "old.7z", "new.txt"), "new");
}

std::uint64_t Uint64At(const std::string& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// Changes the plain header of a 7z archive in place and makes its CRCs
// hold again.
void RewriteHeader(const std::string& path, const std::function<void(std::string&)>& change) {
    const std::string file = ReadFile(path);
    const std::size_t at = 32 + Uint64At(file, 12);
    std::string header = file.substr(at, Uint64At(file, 20));
    ASSERT_EQ(header[0], 1) << "the header is packed";
    change(header);
    std::string rewritten = SevenZipFile(file.substr(32, at - 32), header);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << rewritten;
}

// The bytes after a coder's id and the size of its properties.
void SetProperties(std::string& header, const std::string& coder, const std::string& properties) {
    const std::size_t at = header.find(coder);
    ASSERT_NE(at, std::string::npos);
    header.replace(at + coder.size(), properties.size(), properties);
}

// An old header's dictionary is only as large as what it unpacks needs;
// a PPMd model, whose size changes what it decodes, must fit the budget or
// the run fails for memory. Under an address-space limit of 1 GB, a
// reservation of 4 GiB could not be made.
TEST(SevenZipDamage, DictionariesAndModelsOfOldHeadersAreCheckedAgainstTheBudgetFirst) {
    if (const std::string why = WhyNoAddressSpaceLimit(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct Case {
        const char* Note;
        Words Method;
        std::string Coder;      // flags, id and size of the properties
        std::string Properties; // put in place of the first of them
        int ExitCode;
        const char* Message;
    };
    const Case cases[] = {
        {"an LZMA dictionary of 4 GiB",
         {"-m0=LZMA"},
         "\x23\x03\x01\x01\x05",
         std::string("\x5D\xFF\xFF\xFF\xFF", 5),
         0,
         ""},
        {"an LZMA2 dictionary of 4 GiB", {"-m0=LZMA2"}, "\x21\x21\x01", "\x28", 0, ""},
        {"a PPMd model of 4 GiB",
         {"-m0=PPMd"},
         "\x23\x03\x04\x01\x05",
         std::string("\x06\xDB\xFF\xFF\xFF", 5),
         8,
         "old.7z: a solid block that holds a replaced file and others needs a PPMd model of "
         "4096 MiB to be unpacked, more than the "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        const std::string kept = TextLikeContent(20'000, 1);
        scratch.Write("a.txt", kept);
        scratch.Write("m.txt", TextLikeContent(20'000, 2));
        Words make = {"7zz", "a", "-ms=on", "-mhc=off"};
        make.insert(make.end(), c.Method.begin(), c.Method.end());
        make.insert(make.end(), {"old.7z", "a.txt", "m.txt"});
        ASSERT_EQ(RunCollecting(make, {}, scratch.Path()).ExitCode, 0);
        RewriteHeader(scratch / "old.7z",
                      [&c](std::string& header) { SetProperties(header, c.Coder, c.Properties); });
        ASSERT_TRUE(TestsCleanWith7zz(scratch / "old.7z"));
        const std::string before = ReadFile(scratch / "old.7z");

        scratch.Write("m.txt", "replaced\n");
        const ProcessResult run =
            RunCollecting({"prlimit", "--as=1000000000", ArchiverPath(), "a", "old.7z", "m.txt"},
                          {}, scratch.Path());
        EXPECT_EQ(run.ExitCode, c.ExitCode) << Joined(run);
        EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
        if (c.ExitCode == 0) {
            EXPECT_TRUE(TestsCleanWith7zz(scratch / "old.7z"));
            EXPECT_EQ(ExtractWith7zz(scratch / "old.7z", "a.txt"), kept);
            EXPECT_EQ(ExtractWith7zz(scratch / "old.7z", "m.txt"), "replaced\n");
        } else {
            EXPECT_TRUE(ReadFile(scratch / "old.7z") == before) << "the old archive changed";
        }
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

// A program in front of an archive (a self-extractor) stays in front of it,
// byte for byte, through adding and through replacing a file of a solid
// block; 7zz, told the type, reads every entry after it.
TEST(SevenZipDamage, AProgramInFrontOfTheArchiveIsKeptAsItWas) {
    ScratchFolder scratch;
    const std::string program = "MZ" + Noise(70'000, 9);
    scratch.Write("a.txt", TextLikeContent(20'000, 1));
    scratch.Write("m.txt", TextLikeContent(20'000, 2));
    scratch.Write("new.txt", "added later\n");
    ASSERT_EQ(
        RunCollecting({"7zz", "a", "-ms=on", "plain.7z", "a.txt", "m.txt"}, {}, scratch.Path())
            .ExitCode,
        0);
    scratch.Write("old.7z", program + ReadFile(scratch / "plain.7z"));
    const ProcessResult added = RunArchiver({"a", "old.7z", "new.txt"}, scratch.Path());
    ASSERT_EQ(added.ExitCode, 0) << Joined(added);
    scratch.Write("m.txt", "replaced\n");
    const ProcessResult replaced = RunArchiver({"a", "old.7z", "m.txt"}, scratch.Path());
    ASSERT_EQ(replaced.ExitCode, 0) << Joined(replaced);

    const std::string archive = ReadFile(scratch / "old.7z");
    EXPECT_TRUE(archive.compare(0, program.size(), program) == 0) << "the program changed";
    EXPECT_EQ(RunCollecting({"7zz", "t", "-t7z", scratch / "old.7z"}).ExitCode, 0);
    for (const auto& [name, content] :
         std::vector<std::pair<std::string, std::string>>{{"a.txt", TextLikeContent(20'000, 1)},
                                                          {"m.txt", "replaced\n"},
                                                          {"new.txt", "added later\n"}}) {
        EXPECT_EQ(RunCollecting({"7zz", "x", "-t7z", "-so", scratch / "old.7z", name}).Output,
                  content)
            << name;
    }
    EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
}

// Like 7zz, the archiver looks for an archive up to 8 MiB into a file;
// beyond that the file is not taken for an archive, and is left as it was.
TEST(SevenZipDamage, AnArchiveIsFoundUpTo8MiBIntoAFileAndNoFurther) {
    struct Case {
        const char* Note;
        std::size_t ProgramSize;
        int ExitCode;
    };
    const Case cases[] = {
        {"at 8 MiB", 8 << 20, 0},
        {"past 8 MiB", (8 << 20) + 1000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        scratch.Write("new.txt", "new");
        const std::string old = Noise(c.ProgramSize, 4) + SevenZipFile(KeptPacked, KeptHeader);
        scratch.Write("old.7z", old);
        // 7zz draws the same line.
        EXPECT_EQ(RunCollecting({"7zz", "t", "-t7z", scratch / "old.7z"}).ExitCode == 0,
                  c.ExitCode == 0);
        const ProcessResult run = RunArchiver({"a", "old.7z", "new.txt"}, scratch.Path());
        EXPECT_EQ(run.ExitCode, c.ExitCode) << Joined(run);
        const std::string after = ReadFile(scratch / "old.7z");
        if (c.ExitCode == 0) {
            EXPECT_TRUE(after.compare(0, c.ProgramSize, old, 0, c.ProgramSize) == 0);
            EXPECT_EQ(
                RunCollecting({"7zz", "x", "-t7z", "-so", scratch / "old.7z", "keep.txt"}).Output,
                "precious data that must not vanish\n");
        } else {
            EXPECT_NE(run.Errors.find("old.7z: exists and is not a 7z archive"), std::string::npos)
                << run.Errors;
            EXPECT_TRUE(after == old);
        }
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

} // namespace
