// Adding to zips that other tools made: every entry not replaced must come
// through byte for byte, as Python's zipfile and 7zz see it. Also names that
// are not UTF-8, times outside DOS's range, and damaged old archives.

#include "ArchiverSupport.h"
#include "ScratchFolder.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// The folder becomes the working directory of the command, which lets the fixtures use relative
// names, and these are also the names the tools store in the zip.
ProcessResult RunIn(const std::string& folder, const Words& words, const Words& environment = {}) {
    return RunCollecting(words, environment, folder);
}

// Every field Python's zipfile reads from an entry's directory record, the
// bytes of its local header and data, and the archive's comment. The name
// is printed as its stored bytes.
constexpr const char* DescribeZipScript = R"(
import hashlib, struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive, open(sys.argv[1], 'rb') as raw:
    print('comment', archive.comment.hex(), sep='\t')
    for i in archive.infolist():
        name = i.orig_filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
        raw.seek(i.header_offset)
        head = raw.read(30)
        lengths = struct.unpack('<HH', head[26:30])
        stored = head + raw.read(sum(lengths)) + raw.read(i.compress_size)
        print(name.hex(), i.flag_bits, i.compress_type, i.CRC, '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time,
              i.extra.hex(), i.comment.hex(), i.external_attr, i.internal_attr, i.create_system,
              i.create_version, i.extract_version, i.compress_size, i.file_size,
              hashlib.sha256(stored).hexdigest(), sep='\t')
)";

// Names keeps the order and any name that occurs twice, while Fields has one line per name. A
// comparison that must notice a doubled entry therefore has to look at Names.
struct ZipDescription {
    bool Readable = false;
    std::string Comment;                       // hex
    std::vector<std::string> Names;            // hex of the stored bytes, in order
    std::map<std::string, std::string> Fields; // by name
};

// Lower case and two digits a byte, to match what Python's hex() prints.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Unsigned, because a plain char may be signed and a byte such as 0xe9 would then shift to a
    // negative index. Here 0xe9 gives 14 and 9, so "e9".
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Splits each line of the script at its first tab into key and fields. The names are in hex, so
// whatever bytes they hold, they cannot bring a tab or line break into the output.
ZipDescription DescribeWithPython(const std::string& archive) {
    const ProcessResult run = RunCollecting({"python3", "-c", DescribeZipScript, archive});
    ZipDescription description;
    // If the script fails, the lines it printed before are still parsed, so callers must look at
    // Readable before they trust the rest.
    description.Readable = run.ExitCode == 0;
    std::stringstream in(run.Output);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        const std::string key = line.substr(0, tab);
        const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
        // This word cannot be mistaken for an entry, because a name in hex consists of 0-9 and a-f
        // and "comment" has other letters.
        if (key == "comment") {
            description.Comment = rest;
        } else {
            description.Names.push_back(key);
            description.Fields[key] = rest;
        }
    }
    return description;
}

// What some entry of a fixture must have for it to test anything: these
// flag bits, and this method unless it is -1.
struct Feature {
    unsigned Flags;
    int Method;
};

// Looks for one entry that has both the flags and the method; two entries with one each do not
// count. The name is the map's key, so the flags and the method are the first two values of the
// fields.
bool HasFeature(const ZipDescription& description, const Feature& feature) {
    for (const auto& [name, fields] : description.Fields) {
        std::stringstream in(fields);
        unsigned flags = 0;
        int method = 0;
        in >> flags >> method;
        // Every asked bit must be set and others may be: flags 9 satisfy a wanted 1. Asking for
        // flags 0 is met by any entry, so {0, 8} asks for method 8 alone.
        if ((flags & feature.Flags) == feature.Flags &&
            (feature.Method < 0 || method == feature.Method)) {
            return true;
        }
    }
    return false;
}

// Bit 0 of a zip entry's general purpose flags marks it as encrypted, and bit 3 says that sizes
// and CRC follow the data in a descriptor. Method 9 is Deflate64.
constexpr unsigned Encrypted = 1;
constexpr unsigned WithDescriptor = 8;
constexpr int Deflate64 = 9;

// Zips made by other tools, each with a "plain.txt" to replace.
struct Fixture {
    const char* Note;
    // Run only when the fixture's turn comes, in a fresh folder. It must leave an old.zip that
    // holds a plain.txt.
    std::function<void(const ScratchFolder&)> Make; // writes old.zip
    // Checked on the old archive before the archiver touches it. Should a tool write its zips
    // differently, the test stops there and does not pass without having met the feature.
    std::vector<Feature> Features;
    Words TestSwitches; // for 7zz t
};

// The ASSERT ends this function, not the fixture or test that called it. A script that failed is
// caught again when the test requires the old archive to be readable.
void MakeWithPython(const ScratchFolder& scratch, const std::string& script) {
    const ProcessResult run = RunIn(scratch.Path(), {"python3", "-c", script});
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);
}

// Where a tool packs files from disk, the fixture removes plain.txt afterwards, and the test later
// writes its own new version. Fixtures made with Python's zipfile alone write the text straight
// into the archive and have nothing to remove.
std::vector<Fixture> Fixtures() {
    return {
        {"Python's zipfile: comments, a CP437 name, stored and deflated",
         [](const ScratchFolder& s) {
             // The subclass stores its name in CP437 without the UTF-8 flag, so é becomes the
             // single byte 82. An updater that decoded names and stored them again as UTF-8 would
             // change both the bytes and the flag. The raw string passes the escapes on to Python
             // unread.
             MakeWithPython(s, R"(
import zipfile
class Cp437Info(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode('cp437'), self.flag_bits
with zipfile.ZipFile('old.zip', 'w') as archive:
    archive.comment = b'the archive\'s own comment'
    info = zipfile.ZipInfo('commented.txt', (2001, 2, 3, 4, 5, 6))
    info.comment = b'a comment of its own'
    info.create_system = 3
    info.external_attr = 0o100640 << 16
    archive.writestr(info, b'with a comment ' * 50, compress_type=zipfile.ZIP_DEFLATED)
    archive.writestr(Cp437Info('caf\u00e9 \u00fcber.txt', (1999, 12, 31, 23, 59, 58)), b'cp437 name')
    archive.writestr('plain.txt', b'the old plain text')
)");
         },
         {},
         {}},
        {"Python's zipfile written to a stream: data descriptors, 32- and 64-bit",
         [](const ScratchFolder& s) {
             // The Stream class offers write but no seek, so zipfile cannot go back to fill in the
             // local header and puts sizes and CRC behind the data. force_zip64 makes those sizes
             // 64 bits wide for wide.txt, so the descriptors in this archive differ in length.
             MakeWithPython(s, R"(
import io, zipfile
class Stream(io.RawIOBase):
    def __init__(self, file): self.file = file
    def writable(self): return True
    def write(self, data): return self.file.write(data)
with open('old.zip', 'wb') as file, zipfile.ZipFile(Stream(file), 'w') as archive:
    archive.writestr('streamed.txt', b'streamed ' * 400, compress_type=zipfile.ZIP_DEFLATED)
    with archive.open('wide.txt', 'w', force_zip64=True) as entry:
        entry.write(b'zip64 sizes in its descriptor ' * 20)
    archive.writestr('plain.txt', b'the old plain text')
)");
         },
         {{WithDescriptor, -1}},
         {}},
        {"data descriptors without their optional signature",
         [](const ScratchFolder& s) {
             // Written to a stream by Python, then each descriptor's signature cut out.
             MakeWithPython(s, R"(
import io, struct, zipfile
class Stream(io.RawIOBase):
    def __init__(self, file): self.file = file
    def writable(self): return True
    def write(self, data): return self.file.write(data)
streamed = io.BytesIO()
with zipfile.ZipFile(Stream(streamed), 'w') as archive:
    archive.writestr('first.txt', b'first ' * 300, compress_type=zipfile.ZIP_DEFLATED)
    archive.writestr('plain.txt', b'the old plain text')
data = streamed.getvalue()
infos = zipfile.ZipFile(io.BytesIO(data)).infolist()
out, central, ends = b'', data[data.index(b'PK\x01\x02'):data.index(b'PK\x05\x06')], []
for info in infos:
    head = data[info.header_offset:info.header_offset + 30]
    start = info.header_offset + 30 + sum(struct.unpack('<HH', head[26:30])) + info.compress_size
    assert data[start:start + 4] == b'PK\x07\x08'
    ends.append(len(out))
    out += data[info.header_offset:start] + data[start + 4:start + 16]
records, at = b'', 0
for offset in ends:
    lengths = struct.unpack('<HHH', central[at + 28:at + 34])
    size = 46 + sum(lengths)
    records += central[at:at + 42] + struct.pack('<I', offset) + central[at + 46:at + size]
    at += size
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(infos), len(infos), len(records), len(out), 0)
open('old.zip', 'wb').write(out + records + end)
)");
         },
         {{WithDescriptor, -1}},
         {}},
        {"7zz: Deflate64, an encrypted entry, NTFS times",
         [](const ScratchFolder& s) {
             s.Write("wide.txt", TextLikeContent(100'000, 3));
             s.Write("plain.txt", "the old plain text");
             s.Write("secret.txt", "only with the password");
             // An ASSERT inside these functions returns from the function alone, which works
             // because they return nothing.
             ASSERT_EQ(RunIn(s.Path(), {"7zz", "a", "-tzip", "-mm=Deflate64", "old.zip", "wide.txt",
                                        "plain.txt"})
                           .ExitCode,
                       0);
             // A second run, so that the password applies to secret.txt and the first two entries
             // stay unencrypted. That gives one archive with both kinds, and it is why 7zz needs
             // -pbetter when it tests the result.
             ASSERT_EQ(RunIn(s.Path(), {"7zz", "a", "-tzip", "-pbetter", "old.zip", "secret.txt"})
                           .ExitCode,
                       0);
             fs::remove(s / "plain.txt");
         },
         {{Encrypted, -1}, {0, Deflate64}},
         {"-pbetter"}},
        {"Info-ZIP zip: a folder, Unix extra fields, deflated and stored entries",
         [](const ScratchFolder& s) {
             s.Write("folder/inside.txt", TextLikeContent(20'000, 5));
             s.Write("plain.txt", "the old plain text");
             s.Write("stored.bin", Noise(3'000, 2));
             ASSERT_EQ(
                 RunIn(s.Path(), {"zip", "-q", "-r", "old.zip", "folder", "plain.txt"}).ExitCode,
                 0);
             // Added by a run of its own, as -0 stores whatever that run packs. The archive then
             // has methods 0 and 8, which the two features ask for.
             ASSERT_EQ(RunIn(s.Path(), {"zip", "-q", "-0", "old.zip", "stored.bin"}).ExitCode, 0);
             fs::remove(s / "plain.txt");
         },
         {{0, 0}, {0, 8}},
         {}},
        {"Info-ZIP zip -fd: data descriptors on a seekable file",
         [](const ScratchFolder& s) {
             s.Write("text.txt", TextLikeContent(30'000, 6));
             s.Write("plain.txt", "the old plain text");
             // -fd forces descriptors although zip could seek back in the file, so the flag
             // appears here for another reason than in the streamed archives.
             ASSERT_EQ(
                 RunIn(s.Path(), {"zip", "-q", "-fd", "old.zip", "text.txt", "plain.txt"}).ExitCode,
                 0);
             fs::remove(s / "plain.txt");
         },
         {{WithDescriptor, 8}},
         {}},
        {"Info-ZIP zip writing to a pipe, one entry from standard input: descriptors and zip64",
         [](const ScratchFolder& s) {
             s.Write("plain.txt", "the old plain text");
             // The first '-' sends the archive to standard output and the second names standard
             // input as an entry. Python starts zip here so that it can feed the one and collect
             // the other through pipes, where zip cannot seek.
             MakeWithPython(s, R"(
import subprocess
piped = subprocess.run(['zip', '-q', '-', 'plain.txt', '-'], input=b'piped text\n' * 500,
                       stdout=subprocess.PIPE, check=True)
open('old.zip', 'wb').write(piped.stdout)
)");
             fs::remove(s / "plain.txt");
         },
         {{WithDescriptor, 8}},
         {}},
        {"7zz: Deflate, one entry from standard input",
         [](const ScratchFolder& s) {
             s.Write("plain.txt", "the old plain text");
             // -si takes the entry's content from standard input and gives it the name piped.txt.
             // plain.txt follows in a second run, which reads an ordinary file.
             MakeWithPython(s, R"(
import subprocess
subprocess.run(['7zz', 'a', '-tzip', '-sipiped.txt', 'old.zip'], input=b'piped text\n' * 500,
               stdout=subprocess.DEVNULL, check=True)
subprocess.run(['7zz', 'a', '-tzip', 'old.zip', 'plain.txt'], stdout=subprocess.DEVNULL, check=True)
)");
             fs::remove(s / "plain.txt");
         },
         {{0, 8}},
         {}},
        {"Python's zipfile with zip64 fields forced on a seekable file",
         [](const ScratchFolder& s) {
             // zipfile can seek here, so it fills in the local headers afterwards and needs no
             // descriptor. The forced 64-bit sizes therefore lie in extra fields of the local
             // headers, for one entry written with archive.open's default method and one opened
             // through a ZipInfo.
             MakeWithPython(s, R"(
import zipfile
with zipfile.ZipFile('old.zip', 'w') as archive:
    with archive.open('wide.txt', 'w', force_zip64=True) as entry:
        entry.write(b'zip64 sizes in its local header ' * 50)
    info = zipfile.ZipInfo('wide-stored.txt')
    with archive.open(info, 'w', force_zip64=True) as entry:
        entry.write(b'stored with zip64 sizes')
    archive.writestr('plain.txt', b'the old plain text')
)");
         },
         {},
         {}},
        {"bsdtar: uid and gid fields, data descriptors, a folder and a link",
         [](const ScratchFolder& s) {
             s.Write("folder/inside.txt", "inside a folder");
             s.Write("plain.txt", "the old plain text");
             // A link is stored as an entry whose mode marks it as one, so its attributes must
             // survive as well as its content.
             fs::create_symlink("folder/inside.txt", s / "link");
             ASSERT_EQ(RunIn(s.Path(), {"bsdtar", "--format", "zip", "-cf", "old.zip", "folder",
                                        "link", "plain.txt"})
                           .ExitCode,
                       0);
             fs::remove(s / "plain.txt");
         },
         {{WithDescriptor, -1}},
         {}},
    };
}

// The entries of `after` other than those named in `changed` are those of
// `before`, field for field and byte for byte, in their old order.
void ExpectKept(const ZipDescription& before, const ZipDescription& after,
                const std::vector<std::string>& changed) {
    // Belongs to the archive and not to an entry, so it is compared on its own and holds whatever
    // was changed.
    EXPECT_EQ(after.Comment, before.Comment) << "the archive's comment";
    std::vector<std::string> keptBefore;
    std::vector<std::string> keptAfter;
    for (const auto& name : before.Names) {
        // The changed names are taken out of both lists. With streamed, wide and plain before, and
        // streamed, wide, added and plain after, leaving out added and plain gives streamed and
        // wide on both sides.
        if (std::find(changed.begin(), changed.end(), name) == changed.end()) {
            keptBefore.push_back(name);
        }
    }
    for (const auto& name : after.Names) {
        if (std::find(changed.begin(), changed.end(), name) == changed.end()) {
            keptAfter.push_back(name);
        }
    }
    // Comparing the lists, not sets, also catches kept entries that changed places or appear
    // twice.
    EXPECT_EQ(keptAfter, keptBefore);
    for (const auto& name : keptBefore) {
        const auto found = after.Fields.find(name);
        // Must stop before the iterator is used below, since a name that is missing gives end().
        ASSERT_NE(found, after.Fields.end()) << name;
        // The fields hold a SHA-256 of the local header, name, extra field and packed data, so one
        // changed byte there shows. The header's offset is not among them, because an entry may
        // move when others are replaced.
        EXPECT_EQ(found->second, before.Fields.at(name)) << name;
    }
}

// Runs every fixture through two updates of the same archive, first adding a new name and then
// replacing plain.txt. Both results are compared with the original zip, so a loss in either step
// shows.
TEST(ZipUpdate, EntriesOfOtherToolsSurviveAddingAndReplacingByteForByte) {
    // Names in a description are hex of the stored bytes, so the names to look for must be in hex
    // too.
    const std::string plain = Hex("plain.txt");
    const std::string added = Hex("added.txt");
    for (const auto& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.Note);
        ScratchFolder scratch;
        fixture.Make(scratch);
        const std::string archive = scratch / "old.zip";
        const ZipDescription original = DescribeWithPython(archive);
        ASSERT_TRUE(original.Readable);
        // Without an old plain.txt the second run would be one more addition and would not test
        // replacing.
        ASSERT_EQ(original.Fields.count(plain), 1u);
        for (const auto& feature : fixture.Features) {
            ASSERT_TRUE(HasFeature(original, feature)) << feature.Flags << " " << feature.Method;
        }
        // The switches stand before the archive's name, and the same command is used after both
        // runs. The encrypted fixture needs its password here.
        Words test = {"7zz", "t"};
        test.insert(test.end(), fixture.TestSwitches.begin(), fixture.TestSwitches.end());
        test.push_back(archive);

        scratch.Write("added.txt", "a file added");
        ProcessResult run = RunArchiver({"a", "old.zip", "-tzip", "added.txt"}, scratch.Path());
        ASSERT_EQ(run.ExitCode, 0) << Joined(run);
        const ZipDescription afterAdding = DescribeWithPython(archive);
        ASSERT_TRUE(afterAdding.Readable);
        // added.txt is left out of the comparison because it is new; plain.txt is not, as nothing
        // has replaced it yet.
        ExpectKept(original, afterAdding, {added});
        ASSERT_EQ(afterAdding.Names.size(), original.Names.size() + 1);
        EXPECT_EQ(afterAdding.Names.back(), added) << "new entries come after the old ones";
        EXPECT_EQ(RunCollecting(test).ExitCode, 0) << RunCollecting(test).Output;

        // Another length and content than the old, so an entry left over from before cannot pass
        // for the new one.
        scratch.Write("plain.txt", "the new plain text, longer than the old");
        run = RunArchiver({"a", "old.zip", "-tzip", "plain.txt"}, scratch.Path());
        ASSERT_EQ(run.ExitCode, 0) << Joined(run);
        const ZipDescription afterReplacing = DescribeWithPython(archive);
        ASSERT_TRUE(afterReplacing.Readable);
        // Compared with the original and not with the state after adding, so both names count as
        // changed.
        ExpectKept(original, afterReplacing, {added, plain});
        // Still one more than at first: the old plain.txt is gone and the new one has taken its
        // place in the count, though at the end of the list.
        ASSERT_EQ(afterReplacing.Names.size(), original.Names.size() + 1) << "replaced, not added";
        EXPECT_EQ(afterReplacing.Names.back(), plain);
        EXPECT_EQ(RunCollecting(test).ExitCode, 0) << RunCollecting(test).Output;
        EXPECT_EQ(ExtractWith7zz(archive, "plain.txt"), "the new plain text, longer than the old");
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

// The end record counts entries in 16 bits, up to 65535. With 70000 old entries and one new the
// count needs the zip64 end record, and a writer that cut it to 16 bits would state 4465.
TEST(ZipUpdate, MoreEntriesThanTheEndRecordCountsAreAllKeptThroughZip64) {
    ScratchFolder scratch;
    MakeWithPython(scratch, R"(
import zipfile
with zipfile.ZipFile('many.zip', 'w') as archive:
    for i in range(70000):
        archive.writestr('f%05d' % i, b'%d' % i)
)");
    scratch.Write("new.txt", "one more");
    const ProcessResult run = RunArchiver({"a", "many.zip", "-tzip", "new.txt"}, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);
    // names[69999] is the last old entry and names[-1] the new one, so the line shows the count,
    // both ends of the old list and the new entry's place. Reading f12345 back as 12345 shows that
    // a record in the middle still leads to its own data.
    const ProcessResult counted = RunCollecting(
        {"python3", "-c",
         "import sys, zipfile\n"
         "archive = zipfile.ZipFile(sys.argv[1])\n"
         "names = archive.namelist()\n"
         "print(len(names), names[0], names[69999], names[-1], archive.read('f12345'))\n",
         scratch / "many.zip"});
    EXPECT_EQ(counted.Output, "70001 f00000 f69999 new.txt b'12345'\n") << counted.Errors;
    EXPECT_TRUE(TestsCleanWith7zz(scratch / "many.zip"));
}

TEST(ZipUpdate, NamesThatAreNotUtf8AreStoredAsTheirBytesAndReplacedByThem) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "names of bytes that are not UTF-8 are POSIX's; Windows names are UTF-16";
    }
    ScratchFolder scratch;
    // The byte e9 is é in Latin-1 and, followed by a plain letter, no valid UTF-8. In C++ a hex
    // escape runs on as long as hex digits follow; here the i ends it.
    const std::string text = "lat\xe9in.txt";
    const std::string document = "lat\xe9in.doc";
    scratch.Write(text, "Latin-1 text");
    scratch.Write(document, "Latin-1 document");
    ASSERT_EQ(RunArchiver({"a", "lat.zip", "-tzip", text}, scratch.Path()).ExitCode, 0);
    // Differs from the first name in its ending only, so the replacement below must match the
    // whole name and leave this entry alone.
    ASSERT_EQ(RunArchiver({"a", "lat.zip", "-tzip", document}, scratch.Path()).ExitCode, 0);
    scratch.Write(text, "Latin-1 text, second version");
    const ProcessResult run = RunArchiver({"a", "lat.zip", "-tzip", text}, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);

    const ZipDescription description = DescribeWithPython(scratch / "lat.zip");
    ASSERT_TRUE(description.Readable) << "Python's zipfile opens it";
    // The replaced text comes last and the document keeps its place. An update that failed to
    // match the bytes of the old name would leave three entries.
    EXPECT_EQ(description.Names, (Words{Hex(document), Hex(text)})) << "each once, the bytes kept";
    for (const auto& [name, fields] : description.Fields) {
        // The flags are the first field, so the text before the first tab must be 0. Bit 11 would
        // tell readers to decode the name as UTF-8, which these bytes are not.
        EXPECT_EQ(fields.substr(0, fields.find('\t')), "0") << "no UTF-8 flag on " << name;
    }
    // zipfile decodes an unflagged name as CP437, where e9 is another letter than é. The script
    // turns its argument back into the Latin-1 bytes and decodes them as CP437 to get the name
    // zipfile knows. That way the name can be passed on the command line as valid UTF-8.
    const ProcessResult extracted = RunCollecting(
        {"python3", "-c",
         "import sys, zipfile\n"
         "archive = zipfile.ZipFile(sys.argv[1])\n"
         "sys.stdout.write(archive.read(sys.argv[2].encode('latin-1').decode('cp437'))"
         ".decode())\n",
         scratch / "lat.zip", "lat\u00e9in.txt"});
    EXPECT_EQ(extracted.Output, "Latin-1 text, second version") << extracted.Errors;
    EXPECT_TRUE(TestsCleanWith7zz(scratch / "lat.zip"));
}

// The modification time as Python reads it from the DOS fields, and the
// extended timestamp and NTFS times from the extra fields.
constexpr const char* TimesScript = R"(
import struct, sys, zipfile
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    timestamp, ntfs, extra = '-', '-', info.extra
    while len(extra) >= 4:
        kind, size = struct.unpack('<HH', extra[:4])
        if kind == 0x5455:
            timestamp = str(struct.unpack('<I', extra[5:9])[0])
        if kind == 0x000a:
            ntfs = str(struct.unpack('<Q', extra[12:20])[0] // 10**7 - 11644473600)
        extra = extra[4 + size:]
    print(info.filename, '%04d-%02d-%02d %02d:%02d:%02d' % info.date_time, timestamp, ntfs)
)";

// Packs the same files with the archiver and with 7zz, reads the times of both zips with Python,
// and has 7zz list ours. The DOS field has to agree with 7zz, and the exact second has to survive
// in an extra field.
TEST(ZipUpdate, DosTimesAreRoundedAndClampedAs7zzDoesAndTheTimeIsKeptBeside) {
    struct Case {
        const char* Name;
        std::time_t Modified;
        long Nanoseconds;
        const char* Dos;       // as Python reads it
        const char* Timestamp; // the extended timestamp, "-" if none
        const char* Ntfs;      // the NTFS time in seconds from 1970, "-" if none
        const char* Listed;    // as 7zz lists it
    };
    // DOS times run from 1980 to 2107 in steps of two seconds. So 05:06:07 becomes 05:06:08, and
    // 1960 and 2110 are moved to the first and last time that can be stored. For those two the
    // expected second is in the NTFS field, as neither -301231504 nor 4432278896 fits an unsigned
    // 32-bit number. For the others it is in the extended timestamp, which has whole seconds and
    // so drops the half.
    const Case cases[] = {
        {"old.txt", -301'231'504, 0, "1980-01-01 00:00:00", "-", "-301231504",
         "1960-06-15 12:34:56"},
        {"now.txt", 1'583'298'367, 0, "2020-03-04 05:06:08", "1583298367", "-",
         "2020-03-04 05:06:07"},
        // DOS counts two seconds: any fraction of one takes it to the next even second.
        {"half.txt", 1'583'298'366, 500'000'000, "2020-03-04 05:06:08", "1583298366", "-",
         "2020-03-04 05:06:06"},
        {"late.txt", 4'432'278'896, 0, "2107-12-31 23:59:58", "-", "4432278896",
         "2110-06-15 12:34:56"},
    };
    ScratchFolder scratch;
    Words names;
    for (const auto& c : cases) {
        const std::string path = scratch.Write(c.Name, c.Name);
        // The first value is the access time and the second the modification time; both are set to
        // the same moment.
        const timespec times[2] = {{c.Modified, c.Nanoseconds}, {c.Modified, c.Nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        names.push_back(c.Name);
    }
    Words ours = {ArchiverPath(), "a", "ours.zip", "-tzip"};
    ours.insert(ours.end(), names.begin(), names.end());
    Words theirs = {"7zz", "a", "-tzip", "theirs.zip"};
    theirs.insert(theirs.end(), names.begin(), names.end());
    // DOS fields hold local time, so both tools run in UTC. Otherwise the expected texts would
    // hold in one time zone only.
    ASSERT_EQ(RunIn(scratch.Path(), ours, {"TZ=UTC"}).ExitCode, 0);
    ASSERT_EQ(RunIn(scratch.Path(), theirs, {"TZ=UTC"}).ExitCode, 0);

    const auto readTimes = [&](const std::string& archive) {
        std::map<std::string, Words> times;
        std::stringstream in(
            RunCollecting({"python3", "-c", TimesScript, scratch / archive}).Output);
        // Reads five words a line, as the script separates them with spaces and the file names
        // have none. The script prints "-" for a missing field, which keeps the words in step.
        for (std::string name, date, clock, timestamp, ntfs;
             in >> name >> date >> clock >> timestamp >> ntfs;) {
            times[name] = {date + " " + clock, timestamp, ntfs};
        }
        return times;
    };
    const auto ourTimes = readTimes("ours.zip");
    const auto theirTimes = readTimes("theirs.zip");
    std::map<std::string, std::string> listed;
    for (auto& entry : ListWith7zz(scratch / "ours.zip").Entries) {
        // "2020-03-04 05:06:07" is 19 characters; a fraction of a second that 7zz may list behind
        // it is cut off.
        listed[entry["Path"]] = entry["Modified"].substr(0, 19);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Stops here if the entry is missing, as at() below would throw.
        ASSERT_EQ(ourTimes.count(c.Name), 1u);
        EXPECT_EQ(ourTimes.at(c.Name), (Words{c.Dos, c.Timestamp, c.Ntfs}));
        // Only the DOS time is compared with that of 7zz. The extra fields are held to the table
        // above, since the two tools need not store the same ones.
        EXPECT_EQ(ourTimes.at(c.Name)[0], theirTimes.at(c.Name)[0]) << "clamped as 7zz clamps";
        EXPECT_EQ(listed[c.Name], c.Listed);
    }
}

// What must hold after a failed run: the old archive as it was, nothing left behind.
TEST(ZipUpdate, ADamagedOrTruncatedOldArchiveIsRefusedAndLeftAsItWas) {
    // Kept apart from the folders of the cases, which then hold nothing but the damaged archive
    // and the file to add.
    ScratchFolder source;
    MakeWithPython(source, R"(
import zipfile
with zipfile.ZipFile('good.zip', 'w') as archive:
    archive.comment = b'a comment at the very end'
    archive.writestr('one.txt', b'first entry ' * 20, compress_type=zipfile.ZIP_DEFLATED)
    archive.writestr('two.txt', b'second entry')
)");
    const std::string good = ReadFile(source / "good.zip");
    // The last signature in the file is the real end record, and the first directory signature
    // begins the directory. The cuts and flips below are placed relative to these two.
    const std::size_t end = good.rfind("PK\x05\x06");
    const std::size_t central = good.find("PK\x01\x02");
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(central, std::string::npos);

    // Content is a std::string and not a C string, because the archives contain zero bytes. An
    // empty Said accepts any wording, as it is found in every message.
    struct Case {
        std::string Note;
        std::string Content;
        const char* Said; // the message says it
    };
    std::vector<Case> cases = {
        {"empty", "", "not a zip archive"},
        {"no zip at all", "just some words, no archive", "not a zip archive"},
    };
    // The cuts fall in the first local header, among the entries, in the directory, in the end
    // record, and in the comment. The last one leaves the end record whole, but its comment length
    // promises 25 bytes and 20 are there.
    for (const std::size_t cut :
         {std::size_t{10}, central / 2, central + 10, end + 10, good.size() - 5}) {
        cases.push_back(
            {"cut at " + std::to_string(cut), good.substr(0, cut), "truncated archive"});
    }
    // Works on a copy, so each case has exactly one changed byte. In the entry count, for
    // instance, 2 becomes 0x43, which is 67, while the directory still holds two records.
    const auto flipped = [&](std::size_t at) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x41);
        return bytes;
    };
    // The end record's signature, entry count, directory size and offset, comment length;
    // the first directory record's signature and local header offset.
    for (const std::size_t at :
         {end, end + 10, end + 12, end + 16, end + 20, central, central + 42}) {
        // No wording is asked for here, as it depends on which check meets the byte first. The
        // refusal, the message's opening and the untouched archive are still required.
        cases.push_back({"byte " + std::to_string(at) + " flipped", flipped(at), ""});
    }
    // The comment's stated length ends before these 8 bytes, so they belong to nothing in the
    // archive.
    cases.push_back({"bytes after the end", good + "trailing", "is damaged: "});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        scratch.Write("old.zip", c.Content);
        scratch.Write("new.txt", "new");
        const ProcessResult run = RunArchiver({"a", "old.zip", "-tzip", "new.txt"}, scratch.Path());
        EXPECT_EQ(run.ExitCode, 2) << Joined(run);
        // Either opening is accepted: the first for files that are no zip or are cut short, the
        // second for those whose parts disagree. Both begin with the archive's name, so the user
        // can tell which file is meant.
        EXPECT_TRUE(run.Errors.rfind("ERROR: old.zip: ", 0) == 0 ||
                    run.Errors.rfind("ERROR: old.zip is damaged: ", 0) == 0)
            << run.Errors;
        EXPECT_NE(run.Errors.find(c.Said), std::string::npos) << run.Errors;
        // The content from the table is the reference, so even the empty file must still be empty
        // after the run.
        EXPECT_TRUE(ReadFile(scratch / "old.zip") == c.Content) << "the old archive changed";
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

} // namespace
