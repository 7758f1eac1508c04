// The zip writer driven directly: its read-back check of a finished archive,
// and central records moved past 4 GiB as Python's zipfile reads them.

#include "ArchiveWriter.h"
#include "ArchiverSupport.h"
#include "Failure.h"
#include "FileDescriptor.h"
#include "ScratchFolder.h"
#include "ZipDirectory.h"
#include "ZipRecords.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace {

using Words = std::vector<std::string>;

// The size is what the writer is told beforehand and must match the content given to Add, except
// where the caller clears SizeKnown. The fixed time keeps the entries the same from run to run.
EntryInfo FileEntry(const std::string& name, std::size_t size) {
    EntryInfo info;
    info.Name = name;
    info.Size = size;
    info.Modified = {1'583'298'367, 0};
    return info;
}

// A zip with a kept entry (from one Python wrote to a stream, so with a data
// descriptor and a comment) and new ones, deflated (text, and noise that
// packs into several pieces), stored and of a size not told beforehand,
// written to new.zip.
class ZipReadBack : public ::testing::Test {
protected:
    // Writes the whole archive before each test: kept entry first, then the new ones in the order
    // of the Add calls, then Finish, without which there is no directory to check. The tests rely
    // on that order when they index entries and records.
    void SetUp() override {
        const ProcessResult made = RunCollecting({"python3", "-c", R"(
import io, zipfile
class Stream(io.RawIOBase):
    def __init__(self, file): self.file = file
    def writable(self): return True
    def write(self, data): return self.file.write(data)
with open('old.zip', 'wb') as file, zipfile.ZipFile(Stream(file), 'w') as archive:
    archive.comment = b'kept comment'
    archive.writestr('kept.txt', b'kept ' * 100, compress_type=zipfile.ZIP_DEFLATED)
)"},
                                                 {}, Scratch.Path().string());
        ASSERT_EQ(made.ExitCode, 0) << made.Errors;
        Options.ArchivePath = Scratch / "new.zip";
        Options.Type = ArchiveType::Zip;
        Options.Compression = Method::Deflate;
        Options.Budget.Workers = 2;

        // Closed when SetUp returns, so the old entries must be copied by then. The later checks
        // get the new archive's descriptor alone.
        const FileDescriptor old(::open((Scratch / "old.zip").c_str(), O_RDONLY | O_CLOEXEC));
        // Opened for reading as well as writing, since CheckWritten reads the archive back through
        // this descriptor and Flip changes bytes through it.
        Fd =
            FileDescriptor(::open(Options.ArchivePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(old.IsOpen() && Fd.IsOpen());
        Out = std::make_unique<OutputFile>(Fd.Get(), Options.ArchivePath);
        Writer = MakeZipWriter(Options, *Out);
        Writer->KeepOldEntries({old.Get(), Scratch / "old.zip"}, {});
        const std::string text = TextLikeContent(1'500'000, 4);
        TextSource deflated(text);
        // Each source lives on the stack of SetUp, and Finish is called before any of them goes
        // away.
        Writer->Add(FileEntry("text.txt", text.size()), deflated);
        // Packed larger than a piece of the check, so that it decodes in several.
        TextSource noise(Noise(2'500'000, 1));
        Writer->Add(FileEntry("noise.bin", 2'500'000), noise);
        Options.Compression = Method::Copy;
        TextSource stored("stored as it is");
        // 15 is the length of the text in the source above.
        Writer->Add(FileEntry("stored.txt", 15), stored);
        // Entries whose size is not told beforehand get zip64 sizes.
        EntryInfo unsized = FileEntry("unsized.txt", 0);
        // With this cleared, the size of 0 given above is no statement about the content, which is
        // 12 bytes long.
        unsized.SizeKnown = false;
        TextSource unsizedContent("no size told");
        Writer->Add(unsized, unsizedContent);
        Writer->Finish();
    }

    // The check's message, or nothing when it passes.
    std::string CheckMessage() {
        // Only ArchiveError is turned into text; another exception would leave the helper and fail
        // the test by itself. The exit code is checked here so that every test of a message checks
        // it too.
        try {
            Writer->CheckWritten(Fd.Get());
        } catch (const ArchiveError& error) {
            EXPECT_EQ(error.Code, ExitFatalError);
            return error.what();
        }
        return {};
    }

    // Exclusive or with the same bit undoes itself, so a second call at the same place restores
    // the byte: 0x74 becomes 0x64 and then 0x74 again. pread and pwrite leave the descriptor's
    // file position alone.
    void Flip(std::uint64_t at) {
        char byte = 0;
        ASSERT_EQ(::pread(Fd.Get(), &byte, 1, static_cast<off_t>(at)), 1);
        byte = static_cast<char>(byte ^ 0x10);
        ASSERT_EQ(::pwrite(Fd.Get(), &byte, 1, static_cast<off_t>(at)), 1);
    }

    std::uint64_t FileSize() const {
        return static_cast<std::uint64_t>(::lseek(Fd.Get(), 0, SEEK_END));
    }

    // Reads the directory afresh and returns a copy, so it must be called while the archive is
    // undamaged. A name that is not found is reported as a failure and gives an empty record,
    // since an ASSERT cannot return a value.
    ZipCentralRecord Record(const std::string& name) {
        for (auto& record : ReadZipDirectory(Fd.Get(), Options.ArchivePath).Records) {
            if (record.Name == name) {
                return record;
            }
        }
        ADD_FAILURE() << "no " << name;
        return {};
    }

    // Members are destroyed from the last to the first: the writer goes before the output and the
    // options it was made from, the output before the descriptor it uses, and the folder after the
    // file in it is closed.
    ScratchFolder Scratch;
    ArchiverOptions Options;
    FileDescriptor Fd;
    std::unique_ptr<OutputFile> Out;
    std::unique_ptr<ArchiveWriter> Writer;
};

TEST_F(ZipReadBack, WhatWasWrittenPassesAndOthersReadItToo) {
    EXPECT_EQ(CheckMessage(), "");
    EXPECT_TRUE(TestsCleanWith7zz(Options.ArchivePath));
    const auto entries = ReadWithPythonZipfile(Options.ArchivePath);
    // Must stop the test on another count, because the lines below index up to entry 4.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].Name, "kept.txt");
    EXPECT_EQ(entries[1].Name, "text.txt");
    // The content is generated again from the same arguments. EXPECT_TRUE keeps megabytes of it
    // out of a failure message.
    EXPECT_TRUE(entries[1].Content == TextLikeContent(1'500'000, 4));
    EXPECT_TRUE(entries[2].Content == Noise(2'500'000, 1));
    EXPECT_EQ(entries[3].Content, "stored as it is");
    EXPECT_EQ(entries[4].Content, "no size told");
}

// Flips one bit in each kind of place the check has to cover, and sees the check fail and then
// pass again once the bit is restored.
TEST_F(ZipReadBack, ADifferenceFromWhatWasWrittenFailsNamingTheArchive) {
    const ZipDirectory directory = ReadZipDirectory(Fd.Get(), Options.ArchivePath);
    // Goes through the local header to find where the data begins, as the lengths of name and
    // extra field there decide it.
    const auto dataOf = [&](const std::string& name) {
        return ReadZipEntryExtent(Fd.Get(), Record(name), directory.CentralStart,
                                  Options.ArchivePath)
            .DataStart;
    };
    // The directory's records lie one after another, so the first record's raw size leads to the
    // second, that of text.txt.
    const std::uint64_t secondRecord = directory.CentralStart + directory.Records[0].Raw.size();
    // All offsets are worked out here, before the first flip, because they are read from the
    // archive's own headers. A local header has 30 bytes before the name, so 31 is the second
    // letter of kept.txt. The CRC starts 16 bytes into a directory record, and the last byte of
    // the file belongs to the archive's comment.
    const struct {
        const char* Note;
        std::uint64_t At;
    } cases[] = {
        {"deflated data", dataOf("text.txt") + 1000},
        {"deflated data in a later piece", dataOf("noise.bin") + 2'000'000},
        {"stored data", dataOf("stored.txt") + 3},
        {"the kept entry's name in its local header", Record("kept.txt").LocalHeaderOffset + 31},
        {"a CRC in the directory", secondRecord + 16},
        {"the archive comment", FileSize() - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        Flip(c.At);
        EXPECT_EQ(
            CheckMessage().rfind(Options.ArchivePath + ": the new archive failed its check: ", 0),
            0u)
            << CheckMessage();
        // Restores the byte, so the next case has one difference again and not two.
        Flip(c.At);
        EXPECT_EQ(CheckMessage(), "") << "flipped back";
    }
}

// Each record of the written archive moved to these offsets, alone in a
// directory of its own: Python's zipfile reads it as before, at the new offset.
TEST_F(ZipReadBack, AMovedRecordKeepsEveryFieldAndTakesZip64PastFourGibibytes) {
    constexpr const char* DescribeScript = R"(
import sys, zipfile
for archive in sys.argv[1:]:
    for i in zipfile.ZipFile(archive).infolist():
        print(i.orig_filename, i.CRC, i.compress_size, i.file_size, i.date_time, i.comment,
              i.external_attr, i.header_offset)
)";
    const ZipDirectory directory = ReadZipDirectory(Fd.Get(), Options.ArchivePath);
    // The whole archive comes first, so its lines come before those of the single-record files in
    // the script's output.
    Words describe = {"python3", "-c", DescribeScript, Options.ArchivePath};
    std::vector<std::uint64_t> offsets;
    for (const auto& record : directory.Records) {
        // 1234 fits the 32-bit offset field. 5 << 30 is 5368709120, above its limit of 4294967295,
        // so that offset has to go into a zip64 field.
        for (const std::uint64_t offset : {std::uint64_t{1234}, std::uint64_t{5} << 30}) {
            const std::optional<Bytes> moved = WithLocalHeaderOffset(record.Raw, offset);
            ASSERT_TRUE(moved.has_value()) << record.Name;
            // Makes a file of one directory record and an end record. The directory starts at byte
            // 0 and ends where the end record begins, so Python finds no bytes in front and adds
            // nothing to the stored offset. No local entry is needed, as infolist reads the
            // directory alone.
            ByteWriter alone;
            alone.Append(*moved);
            alone.U32(ZipEndSignature);
            alone.U32(0);
            alone.U16(1);
            alone.U16(1);
            alone.U32(moved->size());
            alone.U32(0);
            alone.U16(0);
            // The number of offsets so far names the file, and the offset is added after it, so
            // file alone-N belongs to offsets[N].
            describe.push_back(Scratch.Write("alone-" + std::to_string(offsets.size()) + ".zip",
                                             std::string(alone.Out.begin(), alone.Out.end())));
            offsets.push_back(offset);
        }
    }
    std::stringstream described(RunCollecting(describe).Output);
    std::vector<std::string> before;
    for (std::size_t i = 0; i < directory.Records.size(); ++i) {
        std::string line;
        std::getline(described, line);
        // The script prints the header offset last. Cutting after the last space drops it and
        // keeps the space, ready for the expected offset to be put behind.
        before.push_back(line.substr(0, line.rfind(' ') + 1));
    }
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // Two offsets were tried for each record, so i / 2 finds the record: i = 4 and i = 5 are
        // both record 2, noise.bin.
        SCOPED_TRACE(directory.Records[i / 2].Name + " at " + std::to_string(offsets[i]));
        std::string line;
        std::getline(described, line);
        EXPECT_EQ(line, before[i / 2] + std::to_string(offsets[i]));
    }
}

} // namespace
