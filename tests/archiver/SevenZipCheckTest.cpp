// The 7z writer's check of the archive it finished, driven directly: a
// sound archive passes, one changed byte in what this run wrote fails it.
// 7zz confirms that what passed is sound.

#include "ArchiveWriter.h"
#include "ArchiverSupport.h"
#include "ExecutableFixtures.h"
#include "Failure.h"
#include "FileDescriptor.h"
#include "ScratchFolder.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

std::uint64_t HeaderOffset(int fd) {
    unsigned char bytes[8] = {};
    EXPECT_EQ(::pread(fd, bytes, sizeof bytes, 12), 8);
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return 32 + value;
}

void FlipByteAt(int fd, std::uint64_t offset) {
    unsigned char byte = 0;
    ASSERT_EQ(::pread(fd, &byte, 1, static_cast<off_t>(offset)), 1);
    byte ^= 0x10;
    ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(offset)), 1);
}

// Writes old.7z's entries and a new one with the method into out.7z.
struct WrittenArchive {
    std::string Path;
    FileDescriptor File;
    std::unique_ptr<OutputFile> Out;
    std::unique_ptr<ArchiveWriter> Writer;
    ArchiverOptions Options;
};

void Write(WrittenArchive& archive, const ScratchFolder& scratch, Method method) {
    archive.Path = scratch / "out.7z";
    archive.File = FileDescriptor(::open(archive.Path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    ASSERT_TRUE(archive.File.IsOpen());
    archive.Options.ArchivePath = archive.Path;
    archive.Options.Compression = method;
    archive.Out = std::make_unique<OutputFile>(archive.File.Get(), archive.Path);
    archive.Writer = MakeArchiveWriter(archive.Options, *archive.Out);
    const FileDescriptor old(::open((scratch / "old.7z").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(old.IsOpen());
    archive.Writer->KeepOldEntries({old.Get(), scratch / "old.7z"}, {"replaced.txt"});
    const std::string content = TextLikeContent(300'000, 4);
    EntryInfo info;
    info.Name = "new.txt";
    info.Size = content.size();
    TextSource source(content);
    archive.Writer->Add(info, source);
    archive.Writer->Finish();
    archive.Out->Flush();
}

std::string CheckFailure(ArchiveWriter& writer, int fd) {
    try {
        writer.CheckWritten(fd);
    } catch (const ArchiveError& failure) {
        return failure.what();
    }
    return "passed";
}

TEST(SevenZipCheck, AFinishedArchivePassesAndAnyChangeToWhatTheRunWroteFailsIt) {
    struct Case {
        const char* Note;
        Method Compression;
    };
    const Case cases[] = {
        {"LZMA2", Method::Lzma2},     {"LZMA", Method::Lzma}, {"BZip2", Method::Bzip2},
        {"Deflate", Method::Deflate}, {"Copy", Method::Copy}, {"PPMd", Method::Ppmd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        scratch.Write("kept.txt", TextLikeContent(50'000, 1));
        scratch.Write("replaced.txt", TextLikeContent(50'000, 2));
        ASSERT_EQ(RunCollecting({"7zz", "a", "-ms=on", "old.7z", "kept.txt", "replaced.txt"}, {},
                                scratch.Path())
                      .ExitCode,
                  0);
        WrittenArchive archive;
        Write(archive, scratch, c.Compression);
        EXPECT_EQ(CheckFailure(*archive.Writer, archive.File.Get()), "passed");
        EXPECT_TRUE(TestsCleanWith7zz(archive.Path));
        ASSERT_EQ(ListWith7zz(archive.Path).Entries.size(), 2u);

        // The new entry's data lies last before the header.
        const std::uint64_t header = HeaderOffset(archive.File.Get());
        FlipByteAt(archive.File.Get(), header - 40);
        const std::string failure = CheckFailure(*archive.Writer, archive.File.Get());
        EXPECT_EQ(failure.rfind(archive.Path + ": the new archive failed its check: ", 0), 0u)
            << failure;
        FlipByteAt(archive.File.Get(), header - 40);
        EXPECT_EQ(CheckFailure(*archive.Writer, archive.File.Get()), "passed");

        FlipByteAt(archive.File.Get(), header + 3);
        EXPECT_NE(CheckFailure(*archive.Writer, archive.File.Get()).find("failed its check"),
                  std::string::npos);
        FlipByteAt(archive.File.Get(), header + 3);

        // kept.txt, written again from the solid block that lost replaced.txt, comes first.
        FlipByteAt(archive.File.Get(), 32 + 20);
        EXPECT_NE(CheckFailure(*archive.Writer, archive.File.Get()).find("failed its check"),
                  std::string::npos);
        FlipByteAt(archive.File.Get(), 32 + 20);
        EXPECT_EQ(CheckFailure(*archive.Writer, archive.File.Get()), "passed");
    }
}

// A header of many entries is stored packed, after the entries' data, and
// the check reads it back through its packing.
TEST(SevenZipCheck, APackedHeaderIsReadBackThroughItsPacking) {
    ScratchFolder scratch;
    WrittenArchive archive;
    archive.Path = scratch / "many.7z";
    archive.File = FileDescriptor(::open(archive.Path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    ASSERT_TRUE(archive.File.IsOpen());
    archive.Options.ArchivePath = archive.Path;
    archive.Out = std::make_unique<OutputFile>(archive.File.Get(), archive.Path);
    archive.Writer = MakeArchiveWriter(archive.Options, *archive.Out);
    for (int i = 0; i < 300; ++i) {
        EntryInfo info;
        info.Name = "note" + std::to_string(i) + ".txt";
        const std::string content = "note " + std::to_string(i) + "\n";
        info.Size = content.size();
        TextSource source(content);
        archive.Writer->Add(info, source);
    }
    archive.Writer->Finish();
    archive.Out->Flush();
    const int fd = archive.File.Get();
    EXPECT_EQ(CheckFailure(*archive.Writer, fd), "passed");
    EXPECT_TRUE(TestsCleanWith7zz(archive.Path));
    ASSERT_EQ(ListWith7zz(archive.Path).Entries.size(), 300u);

    const std::uint64_t header = HeaderOffset(fd);
    unsigned char first = 0;
    ASSERT_EQ(::pread(fd, &first, 1, static_cast<off_t>(header)), 1);
    EXPECT_EQ(first, 0x17) << "the header is stored plain";
    // The packed header lies just before the header that points at it.
    FlipByteAt(fd, header - 10);
    EXPECT_NE(CheckFailure(*archive.Writer, fd).find("failed its check"), std::string::npos);
    FlipByteAt(fd, header - 10);
    EXPECT_EQ(CheckFailure(*archive.Writer, fd), "passed");
}

// A large LZMA2 entry is checked in pieces, which may start from the bytes
// before them as the input file holds them (an executable's as its branch
// filter makes them of the input file). The check must catch a changed
// byte in any piece, and an input that is gone or changed after it was read
// must not fail a sound archive: the stream is then decoded from the front.
TEST(SevenZipCheck, ALargeLzma2EntryIsCheckedInPiecesOnAnyNumberOfThreads) {
    ScratchFolder scratch;
    struct Case {
        const char* What;
        std::string Content;
        const char* Method; // how 7zz lists it
        unsigned Workers;
        // Our own encoder's chunks are decoded while written; liblzma's
        // levels are checked in pieces after the archive is written.
        int Level;
    };
    const std::string text = TextLikeContent(6'000'000, 3);
    const std::string code = FileHead("/usr/bin/cmake", 6'000'000);
    // Stored in LZMA2's uncompressed chunks, where a changed byte decodes
    // without an error, only to other bytes.
    const std::string noise = ElfHeader(2, 1, 62) + Noise(6'000'000, 5);
    const Case cases[] = {
        {"text", text, "LZMA2:", 1, 1},
        {"text", text, "LZMA2:", 15, 1},
        {"an executable", code, "BCJ LZMA2:", 1, 1},
        {"an executable", code, "BCJ LZMA2:", 15, 1},
        {"an executable that does not compress", noise, "BCJ LZMA2:", 15, 1},
        {"text", text, "LZMA2:", 15, 5},
        {"an executable", code, "BCJ LZMA2:", 15, 5},
        {"an executable that does not compress", noise, "BCJ LZMA2:", 15, 5},
    };
    for (const auto& c : cases) {
        const std::string& content = c.Content;
        const unsigned workers = c.Workers;
        SCOPED_TRACE(std::string(c.What) + ", workers " + std::to_string(workers) + ", level " +
                     std::to_string(c.Level));
        const std::string input = scratch.Write("large.txt", content);
        WrittenArchive archive;
        archive.Path = scratch / "large.7z";
        archive.File =
            FileDescriptor(::open(archive.Path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
        ASSERT_TRUE(archive.File.IsOpen());
        archive.Options.ArchivePath = archive.Path;
        archive.Options.Level = c.Level;
        archive.Options.Budget.Workers = workers;
        archive.Out = std::make_unique<OutputFile>(archive.File.Get(), archive.Path);
        archive.Writer = MakeArchiveWriter(archive.Options, *archive.Out);
        {
            const FileDescriptor file(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_TRUE(file.IsOpen());
            EntryInfo info;
            info.Name = "large.txt";
            info.Size = content.size();
            FileSource source(file.Get(), input, content.size());
            archive.Writer->Add(info, source);
        }
        archive.Writer->Finish();
        archive.Out->Flush();
        const int fd = archive.File.Get();
        EXPECT_EQ(CheckFailure(*archive.Writer, fd), "passed");
        EXPECT_TRUE(TestsCleanWith7zz(archive.Path));
        const SevenZipListing listing = ListWith7zz(archive.Path);
        ASSERT_EQ(listing.Entries.size(), 1u);
        EXPECT_EQ(listing.Entries[0].at("Method").rfind(c.Method, 0), 0u);

        // The packed stream runs from byte 32 to the header.
        const std::uint64_t header = HeaderOffset(fd);
        for (const std::uint64_t at : {32 + (header - 32) / 2, header - 1000, header - 2}) {
            SCOPED_TRACE("byte " + std::to_string(at));
            FlipByteAt(fd, at);
            EXPECT_NE(CheckFailure(*archive.Writer, fd).find("the new archive failed its check: "),
                      std::string::npos);
            FlipByteAt(fd, at);
        }

        std::string changed = content;
        changed[content.size() / 2] ^= 0x01;
        scratch.Write("large.txt", changed);
        EXPECT_EQ(CheckFailure(*archive.Writer, fd), "passed") << "input changed";
        ASSERT_EQ(::unlink(input.c_str()), 0);
        EXPECT_EQ(CheckFailure(*archive.Writer, fd), "passed") << "input gone";
    }
}

} // namespace
