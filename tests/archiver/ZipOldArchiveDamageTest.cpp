// An old zip whose local entries, directory and end records do not agree is
// refused whole, naming what is wrong, before anything is written; bytes of
// a self-extractor in front of a sound zip are carried over as they are.

#include "ArchiverSupport.h"
#include "ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// Gives the names as a set, so the unspecified order in which a directory is listed cannot affect
// a comparison. Just the folder's own entries are listed, without going into subfolders.
std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    // The last component alone is kept, so the expected names can be written without the scratch
    // folder's path.
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Makes a zip of five deflated entries with Python's zipfile (written to a
// stream when the case wants data descriptors), gives the case's script the
// helpers below, and writes what the script leaves in `data` to old.zip.
constexpr const char* DamagePreamble = R"(
import base64, io, struct, sys, zipfile
NAMES = ['one.txt', 'two.txt', 'three.txt', 'four.txt', 'five.txt']
class Stream(io.RawIOBase):
    def __init__(self, file): self.file = file
    def writable(self): return True
    def write(self, data): return self.file.write(data)
def make(streamed):
    buffer = io.BytesIO()
    with zipfile.ZipFile(Stream(buffer) if streamed else buffer, 'w') as archive:
        for i, name in enumerate(NAMES):
            archive.writestr(name, (name + ' holds text of its own. ') * (i + 3),
                             compress_type=zipfile.ZIP_DEFLATED)
    return buffer.getvalue()
data = make(sys.argv[1] == 'streamed')
def end_at(): return data.rindex(b'PK\x05\x06')
def end_values(): return list(struct.unpack('<HHHHII', data[end_at() + 4:end_at() + 20]))
def set_end(values):
    global data
    data = data[:end_at() + 4] + struct.pack('<HHHHII', *values) + data[end_at() + 20:]
def records():
    values = end_values()
    out, at = [], values[5]
    while at < values[5] + values[4]:
        lengths = struct.unpack('<HHH', data[at + 28:at + 34])
        out.append((at, 46 + sum(lengths)))
        at += 46 + sum(lengths)
    return out
def patch(at, form, value):
    global data
    data = data[:at] + struct.pack(form, value) + data[at + struct.calcsize(form):]
def record_field(index, at, form, change):
    start = records()[index][0]
    patch(start + at, form, change(struct.unpack_from(form, data, start + at)[0]))
def drop_record(index):
    global data
    start, length = records()[index]
    data = data[:start] + data[start + length:]
    values = end_values()
    set_end([values[0], values[1], values[2] - 1, values[3] - 1, values[4] - length, values[5]])
def local_end(index):
    start = struct.unpack_from('<I', data, records()[index][0] + 42)[0]
    lengths = struct.unpack_from('<HH', data, start + 26)
    packed = struct.unpack_from('<I', data, records()[index][0] + 20)[0]
    end = start + 30 + sum(lengths) + packed
    if struct.unpack_from('<H', data, start + 6)[0] & 8:
        end += 16 if data[end:end + 4] == b'PK\x07\x08' else 12
    return end
def insert_before_directory(index, junk):
    # Puts bytes after entry `index`, moving what follows and its offsets.
    global data
    at = local_end(index)
    moved = [i for i in range(len(records())) if struct.unpack_from('<I', data, records()[i][0] + 42)[0] >= at]
    data = data[:at] + junk + data[at:]
    values = end_values()
    set_end(values[:5] + [values[5] + len(junk)])
    for i in moved:
        record_field(i, 42, '<I', lambda offset: offset + len(junk))
def give_zip64(index, pack=None, offset=None):
    # Moves a record's packed size or offset into a zip64 field of its own.
    global data
    start = records()[index][0]
    fields = b''
    if pack is not None:
        patch(start + 20, '<I', 0xFFFFFFFF)
        fields += struct.pack('<Q', pack)
    if offset is not None:
        patch(start + 42, '<I', 0xFFFFFFFF)
        fields += struct.pack('<Q', offset)
    name_length, extra_length = struct.unpack_from('<HH', data, start + 28)
    at = start + 46 + name_length + extra_length
    data = data[:at] + struct.pack('<HH', 1, len(fields)) + fields + data[at:]
    patch(start + 30, '<H', extra_length + 4 + len(fields))
    values = end_values()
    set_end(values[:4] + [values[4] + 4 + len(fields), values[5]])
def add_zip64_end(locator_offset, entries_on_disk=None):
    # A zip64 end record and locator before the end record, as large archives have.
    global data
    values = end_values()
    count = values[3]
    record = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0,
                         count if entries_on_disk is None else entries_on_disk, count,
                         values[4], values[5])
    at = end_at()
    offset = at if locator_offset is None else locator_offset
    locator = struct.pack('<IIQI', 0x07064b50, 0, offset, 1)
    data = data[:at] + record + locator + data[at:]
    set_end(values[:2] + [0xFFFF, 0xFFFF] + values[4:])
)";

// One way to damage a zip, and the words the refusal must contain. Form reaches the script as
// sys.argv[1], where 'streamed' chooses the non-seekable writer and other text the plain one. Said
// may stop short of a number that depends on how Python packed the text, as in "7 bytes from
// byte".
struct DamageCase {
    const char* Note;
    const char* Form;   // "deflated" or "streamed": how Python writes the five entries
    const char* Script; // changes `data`; empty to keep the zip as Python wrote it
    const char* Said;   // what the message says after "old.zip is damaged: "
};

// Runs preamble, case script and a final write as one Python program, then returns the bytes of
// old.zip as they lie on disk. The script runs at module level, so assigning `data` there changes
// the same global that the helpers read and patch.
std::string MakeDamaged(const ScratchFolder& scratch, const DamageCase& c) {
    // The newline in front of open() ends the case's last statement, since the scripts carry no
    // newline of their own at the end. An empty script just leaves a blank line and the zip
    // unchanged.
    const std::string script =
        std::string(DamagePreamble) + c.Script + "\nopen('old.zip', 'wb').write(data)\n";
    // With -c, Python sets sys.argv[0] to "-c", so the form given after the script is sys.argv[1].
    // Running in the scratch folder makes the relative name old.zip land there.
    const ProcessResult run = RunCollecting({"python3", "-c", script, c.Form}, {}, scratch.Path());
    // An EXPECT, because gtest's ASSERT macros return without a value and so cannot be used in a
    // function that returns a string. After a failed script the case goes on, with this failure
    // and the script's output already reported.
    EXPECT_EQ(run.ExitCode, 0) << Joined(run);
    return ReadFile(scratch / "old.zip");
}

// The run is refused with the damage named, and nothing changed.
void ExpectRefused(const ScratchFolder& scratch, const std::string& before, const char* said) {
    // Both names are relative to the scratch folder, which is why the message is expected to say
    // plain "old.zip". The caller must have written new.txt first, as it is both the file to add
    // and part of the file list checked at the end.
    const ProcessResult run =
        RunArchiver({"a", "old.zip", "-mx1", "-m0=Deflate", "-tzip", "new.txt"}, scratch.Path());
    EXPECT_EQ(run.ExitCode, 2) << Joined(run);
    // rfind with position 0 can match at the very start or not at all, so this tests for a prefix:
    // 0 means the message begins this way, npos that it does not.
    EXPECT_EQ(run.Errors.rfind("ERROR: old.zip is damaged: ", 0), 0u) << run.Errors;
    // Searched for anywhere in the message, so an expected text may leave out the offsets that
    // follow it.
    EXPECT_NE(run.Errors.find(said), std::string::npos) << run.Errors;
    // Compared inside EXPECT_TRUE so that a failure prints the short note and not two binary
    // archives.
    EXPECT_TRUE(ReadFile(scratch / "old.zip") == before) << "the old archive changed";
    // The whole set is compared, so a temporary file left by the refused run fails the case just
    // as a missing file would.
    EXPECT_EQ(FilesIn(scratch.Path()), (std::set<std::string>{"old.zip", "new.txt"}));
}

// Damages one thing at a time and keeps the rest consistent, so that the message must come from
// the check the case is about. Dropping or doubling a record, for instance, also corrects the
// counts and the directory size in the end record; otherwise the end record's own checks could
// refuse the zip first.
TEST(ZipOldArchiveDamage, RecordsThatDisagreeWithTheirLocalEntriesAreRefused) {
    // The numbers in the messages follow from the preamble. The text for two.txt is 31 characters
    // repeated 4 times, 124 bytes, so adding one gives 125. The first entry takes 30 bytes of
    // header, 7 of name and 35 packed, which puts two.txt at byte 72; its record's name starts 46
    // bytes in, so patching byte 48 turns "two" into "twx". Taking 20 from 35 packed bytes leaves
    // 15, and 2**64 - 8 is 18446744073709551608.
    const DamageCase cases[] = {
        {"the directory gives the first entry fewer packed bytes than its local header", "deflated",
         "record_field(0, 20, '<I', lambda size: size - 20)",
         "the directory gives one.txt 15 packed bytes, its local header 35"},
        {"the directory gives an entry more unpacked bytes", "deflated",
         "record_field(1, 24, '<I', lambda size: size + 1)",
         "the directory gives two.txt 125 unpacked bytes, its local header 124"},
        {"the directory gives an entry another CRC-32", "deflated",
         "record_field(2, 16, '<I', lambda crc: crc ^ 1)", "the directory gives three.txt CRC-32"},
        {"the directory gives an entry another method", "deflated",
         "record_field(3, 10, '<H', lambda method: 0)",
         "the directory gives four.txt method 0, its local header 8"},
        {"the directory gives a streamed entry fewer packed bytes than its descriptor", "streamed",
         "record_field(0, 20, '<I', lambda size: size - 5)",
         "one.txt's data descriptor does not match its directory record"},
        {"the directory gives an entry another name", "deflated",
         "patch(records()[1][0] + 48, '<B', ord('x'))",
         "the directory names the local entry at byte 72 twx.txt, its local header names it "
         "two.txt"},
        {"the directory gives an entry other flags", "deflated",
         "record_field(2, 8, '<H', lambda flags: flags | 0x800)",
         "the directory gives three.txt flags 2048, its local header 0"},
        {"the directory gives an entry another time", "deflated",
         "record_field(3, 12, '<H', lambda time: time ^ 1)",
         "its directory and the local header of four.txt give it different times"},
        {"an extra field of a record claims more bytes than the record holds", "deflated",
         "start = records()[2][0]\n"
         "name_length, extra_length = struct.unpack_from('<HH', data, start + 28)\n"
         "at = start + 46 + name_length + extra_length\n"
         "data = data[:at] + b'\\x0f\\x39\\x20\\x00abcd' + data[at:]\n"
         "patch(start + 30, '<H', extra_length + 8)\n"
         "values = end_values()\n"
         "set_end(values[:4] + [values[4] + 8, values[5]])",
         "an extra field in the directory's record of three.txt runs past the record's end"},
        {"a record's zip64 field holds a size its record does not call for", "deflated",
         "start = records()[1][0]\n"
         "name_length, extra_length = struct.unpack_from('<HH', data, start + 28)\n"
         "at = start + 46 + name_length + extra_length\n"
         "data = data[:at] + struct.pack('<HHQ', 1, 8, 5) + data[at:]\n"
         "patch(start + 30, '<H', extra_length + 12)\n"
         "values = end_values()\n"
         "set_end(values[:4] + [values[4] + 12, values[5]])",
         "the zip64 field of two.txt's directory record holds values its record does not call "
         "for"},
        {"the directory puts a local header where there is none", "deflated",
         "record_field(1, 42, '<I', lambda offset: offset + 1)",
         "the directory puts the local header of two.txt at byte 73, where there is none"},
        {"a zip64 offset near the end of 64-bit offsets", "deflated",
         "give_zip64(1, offset=2**64 - 8)",
         "the directory puts the local header of two.txt at byte 18446744073709551608, past its "
         "entries"},
        {"a zip64 packed size near the end of 64-bit sizes", "deflated",
         "give_zip64(1, pack=2**64 - 1)",
         "the directory gives two.txt 18446744073709551615 packed bytes, its local header 35"},
        {"a zip64 packed size near the end of 64-bit sizes, behind a descriptor", "streamed",
         "give_zip64(1, pack=2**64 - 1)", "the local entry of two.txt runs into its directory"},
        {"the directory's record of the first entry is gone", "deflated", "drop_record(0)",
         "its directory does not name the local entry one.txt at byte 0"},
        {"the record of an entry in the middle is gone", "deflated", "drop_record(2)",
         "its directory does not name the local entry three.txt at byte"},
        {"the record of the last entry is gone", "streamed", "drop_record(4)",
         "its directory does not name the local entry five.txt at byte"},
        {"bytes that are no entry lie between two entries", "deflated",
         "insert_before_directory(1, b'seven b')", "7 bytes from byte"},
        {"bytes that are no entry lie before the directory", "streamed",
         "insert_before_directory(4, b'\\0' * 3)", "3 bytes from byte"},
        {"two records name one local entry", "deflated",
         "start, length = records()[0]\n"
         "data = data[:end_at()] + data[start:start + length] + data[end_at():]\n"
         "values = end_values()\n"
         "set_end([0, 0, values[2] + 1, values[3] + 1, values[4] + length, values[5]])",
         "two records of its directory name the local entry at byte 0"},
    };
    // The cases share nothing: each gets its own folder, which ExpectRefused relies on when it
    // compares the complete list of files.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        // Taken before the archiver runs, as the reference for the check that the old archive did
        // not change.
        const std::string before = MakeDamaged(scratch, c);
        scratch.Write("new.txt", "new");
        ExpectRefused(scratch, before, c.Said);
    }
}

// Here the entries and their records are left sound, and what describes them is not: the end
// record, the zip64 end record and its locator, or bytes placed around them. One case is sound
// throughout and must be accepted.
TEST(ZipOldArchiveDamage, EndRecordsThatDisagreeWithTheDirectoryAreRefused) {
    // An end record without a comment is 22 bytes: 4 of signature and 18 more. So 'stub' with an
    // empty end record makes 26 bytes in front, its signature at byte 4, and every offset is
    // raised by 26 to keep the rest right. 'MZ stub' is the 7 bytes in front of an archive of no
    // entries. add_zip64_end sets both 16-bit counts to 0xFFFF, which sends a reader to the zip64
    // record; putting 4 back there contradicts the 5 it holds.
    const DamageCase cases[] = {
        {"the end record counts fewer entries", "deflated",
         "values = end_values()\nset_end(values[:2] + [4, 4] + values[4:])",
         "its end record counts 4 entries, its directory holds 5"},
        {"the end record's two counts disagree", "deflated",
         "values = end_values()\nset_end(values[:2] + [4] + values[3:])",
         "its end record counts 4 entries on this disk and 5 in all"},
        {"bytes that are no record lie between the directory and the end record", "deflated",
         "data = data[:end_at()] + b'junkjunk' + data[end_at():]",
         "8 bytes between its directory and its end record belong to no record"},
        {"the zip64 locator points near the end of 64-bit offsets", "deflated",
         "add_zip64_end(2**64 - 16)", "its zip64 locator points to byte 18446744073709551600"},
        {"the zip64 locator points to the wrong place", "deflated", "add_zip64_end(len(data) // 3)",
         "its zip64 locator points to byte"},
        {"the zip64 end record's counts disagree", "deflated", "add_zip64_end(None, 3)",
         "its end record counts 3 entries on this disk and 5 in all"},
        {"the end record gives another count than the zip64 end record", "deflated",
         "add_zip64_end(None)\nvalues = end_values()\nset_end(values[:2] + [4, 4] + values[4:])",
         "its end record and its zip64 end record disagree"},
        {"an end record in the bytes in front of the first entry", "deflated",
         "data = b'stub' + b'PK\\x05\\x06' + bytes(18) + data\n"
         "values = end_values()\n"
         "set_end(values[:5] + [values[5] + 26])\n"
         "for i in range(5):\n"
         "    record_field(i, 42, '<I', lambda offset: offset + 26)",
         "a zip record's signature at byte 4, in the 26 bytes in front of its first entry"},
        {"bytes in front of an archive of no entries", "deflated",
         "data = b'MZ stub' + b'PK\\x05\\x06' + bytes(18)",
         "7 bytes from byte 0 to byte 7 belong to no entry"},
        {"the zip64 end record is sound (the case must not refuse it)", "deflated",
         "add_zip64_end(None)", ""},
    };
    // As in the test above, a folder per case keeps the file list exact; only the sound case
    // leaves the loop body early.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        const std::string before = MakeDamaged(scratch, c);
        scratch.Write("new.txt", "new");
        // An empty Said marks the sound zip64 case. It shows that a zip64 end record is not
        // refused merely for being there, so the refusals around it must be due to the damage. It
        // has to branch off here, because an empty text would be found in any message.
        if (*c.Said == '\0') {
            const ProcessResult run =
                RunArchiver({"a", "old.zip", "-tzip", "new.txt"}, scratch.Path());
            EXPECT_EQ(run.ExitCode, 0) << Joined(run);
            // The five entries Python wrote and new.txt. Python's zipfile and 7zz both read the
            // result, so the archiver's own reader is not the judge of what it wrote.
            EXPECT_EQ(ReadWithPythonZipfile(scratch / "old.zip").size(), 6u);
            EXPECT_TRUE(TestsCleanWith7zz(scratch / "old.zip"));
            // Without this the accepted archive, now changed on purpose, would go on to
            // ExpectRefused.
            continue;
        }
        ExpectRefused(scratch, before, c.Said);
    }
}

// Its end record says it holds no entry, but one lies in front of it; 7zz
// lists that entry.
constexpr const char* EntryBeforeAnEmptyDirectory =
    "UEsDBBQAAAAAAFKRn10C1BbKIwAAACMAAAAIAAAAa2VlcC50eHRwcmVjaW91cyBkYXRhIHRoYXQgbXVzdCBub3QgdmFu"
    "aXNoClBLBQYAAAAAAAAAAAAAAABJAAAAAAA=";

// Bytes in front of the first entry are kept as a program when the zip behind them is sound. With
// an empty directory there is no first entry to measure from, so the bytes in front must still be
// looked at: taking them for a program would leave keep.txt in the file but out of the new
// directory.
TEST(ZipOldArchiveDamage, AnEntryInFrontOfAnEmptyDirectoryIsNotTakenForASelfExtractor) {
    ScratchFolder scratch;
    // The archive travels as text in an argument and Python decodes it, so the test needs neither
    // a binary fixture on disk nor a base64 decoder in C++.
    const ProcessResult decoded = RunCollecting(
        {"python3", "-c",
         "import base64, sys\nopen('old.zip', 'wb').write(base64.b64decode(sys.argv[1]))\n",
         EntryBeforeAnEmptyDirectory},
        {}, scratch.Path());
    // Stops here on failure, since the rest would test an archive that was never written.
    ASSERT_EQ(decoded.ExitCode, 0) << Joined(decoded);
    const std::string before = ReadFile(scratch / "old.zip");
    // Guards the literal itself: a piece lost from the text would change the size, and the refusal
    // below might then come from another cause.
    ASSERT_EQ(before.size(), 95u);
    scratch.Write("new.txt", "new");
    // The message must name the entry at byte 0, which shows that the start of the file was read
    // as a local entry and not passed over as unknown bytes.
    ExpectRefused(scratch, before,
                  "its directory does not name the local entry keep.txt at byte 0");
}

// A self-extractor's program in front of a zip made by Python, whose offsets
// either count from the zip's own start or already count the program too.
constexpr const char* PrefixedZipScript = R"(
import struct, sys, zipfile
prefix = b'\x7fELF\x02\x01\x01' + bytes(range(256)) * 8 + b'#!/bin/sh\nexec unpack "$0"\n'
with zipfile.ZipFile('inner.zip', 'w') as archive:
    archive.comment = b'a comment after the prefix'
    archive.writestr('one.txt', b'first entry ' * 40, compress_type=zipfile.ZIP_DEFLATED)
    archive.writestr('plain.txt', b'the old plain text')
data = open('inner.zip', 'rb').read()
if sys.argv[1] == 'counted':
    end = data.rindex(b'PK\x05\x06')
    size, offset = struct.unpack_from('<II', data, end + 12)
    at = offset
    while at < offset + size:
        lengths = struct.unpack_from('<HHH', data, at + 28)
        local = struct.unpack_from('<I', data, at + 42)[0]
        data = data[:at + 42] + struct.pack('<I', local + len(prefix)) + data[at + 46:]
        at += 46 + sum(lengths)
    data = data[:end + 16] + struct.pack('<I', offset + len(prefix)) + data[end + 20:]
open('prefix.bin', 'wb').write(prefix)
open('old.zip', 'wb').write(prefix + data)
)";

// The central directory's offset as the end record gives it, and where the
// directory really begins.
constexpr const char* DirectoryOffsetsScript = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
end = data.rindex(b'PK\x05\x06')
size, offset = struct.unpack_from('<II', data, end + 12)
print(offset, end - size)
)";

// Adds a file and then replaces one, so the second run reads an archive the archiver itself wrote
// behind the program. Whichever way the old offsets counted, the new ones must count from the
// start of the file.
TEST(ZipOldArchiveDamage, ASelfExtractorInFrontIsKeptAndTheOffsetsCountIt) {
    // The script compares its argument with 'counted' alone. The second text is just a label for
    // the trace and leaves the offsets as zipfile wrote them, counted from the start of inner.zip.
    for (const char* form : {"counted", "from the zip's start"}) {
        SCOPED_TRACE(form);
        ScratchFolder scratch;
        const ProcessResult made =
            RunCollecting({"python3", "-c", PrefixedZipScript, form}, {}, scratch.Path());
        ASSERT_EQ(made.ExitCode, 0) << Joined(made);
        // Read back from the file the script wrote, so the program's bytes are defined in one
        // place. They are 7 bytes of header, 8 runs of all 256 byte values and 27 bytes of shell
        // text, 2082 in all, with zero bytes among them.
        const std::string prefix = ReadFile(scratch / "prefix.bin");
        const std::string archive = scratch / "old.zip";

        scratch.Write("added.txt", "a file added");
        // The first run adds a name the archive does not have, so both old entries must be carried
        // over from behind the program.
        ProcessResult run = RunArchiver({"a", "old.zip", "-tzip", "added.txt"}, scratch.Path());
        ASSERT_EQ(run.ExitCode, 0) << Joined(run);
        // The name exists in the archive, so this run drops the old entry and writes a new one
        // after the kept ones.
        scratch.Write("plain.txt", "the new plain text");
        run = RunArchiver({"a", "old.zip", "-tzip", "plain.txt"}, scratch.Path());
        ASSERT_EQ(run.ExitCode, 0) << Joined(run);

        const std::string after = ReadFile(archive);
        // compare looks at as many leading bytes as the program has and counts zero bytes like
        // others. A shifted or shortened program would give a difference.
        EXPECT_TRUE(after.compare(0, prefix.size(), prefix) == 0) << "the prefix is not kept";
        // The script works out the real start as the end record's position less the directory's
        // size, the directory lying right in front of the end record. An offset that left out the
        // program would come out 2082 lower than that.
        const ProcessResult offsets =
            RunCollecting({"python3", "-c", DirectoryOffsetsScript, archive});
        std::stringstream in(offsets.Output);
        std::uint64_t stated = 0;
        // Starts unequal to `stated`, so a script that fails and prints no numbers cannot pass the
        // comparison.
        std::uint64_t actual = 1;
        in >> stated >> actual;
        EXPECT_EQ(stated, actual) << "offsets count the prefix " << offsets.Output;

        // A vector for the order and a map for the contents: the vector would also show a name
        // that is listed twice, which the map would hide.
        std::vector<std::string> names;
        std::map<std::string, std::string> contents;
        for (const auto& entry : ReadWithPythonZipfile(archive)) {
            names.push_back(entry.Name);
            contents[entry.Name] = entry.Content;
        }
        // one.txt was kept and stays first, added.txt came with the first run, and plain.txt moved
        // to the end when it was replaced.
        EXPECT_EQ(names, (Words{"one.txt", "added.txt", "plain.txt"}));
        // Builds the same 40 repeats that the script gave to one.txt.
        std::string first;
        for (int i = 0; i < 40; ++i) {
            first += "first entry ";
        }
        EXPECT_EQ(contents["one.txt"], first);
        EXPECT_EQ(contents["added.txt"], "a file added");
        EXPECT_EQ(contents["plain.txt"], "the new plain text");
        EXPECT_TRUE(TestsCleanWith7zz(archive));
        // Extracting reads the entry through its local header offset, so this also shows that 7zz
        // finds a kept entry behind the program.
        EXPECT_EQ(ExtractWith7zz(archive, "one.txt"), first);
        EXPECT_EQ(ListWith7zz(archive).Entries.size(), 3u);
        // Both runs are over by now, so a temporary file from either would show here.
        EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
    }
}

} // namespace
