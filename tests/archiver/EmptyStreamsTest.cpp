// An LZMA2 stream of no bytes is still a stream: its end marker, one zero
// byte, must be there for any decoder to accept it. A solid block that keeps
// an empty file beside a replaced one gets such a stream when rewritten.

#include "ArchiverSupport.h"
#include "Crc32.h"
#include "Lzma2Encoder.h"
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

SevenZipEntry FileEntry(const std::string& name) {
    SevenZipEntry entry;
    entry.Name = SevenZipStoredName(name);
    entry.HasStream = true;
    entry.Modified = 133000000000000000ull;
    entry.Attributes = 0x20;
    return entry;
}

// A 7z archive of one solid LZMA2 block holding "full.txt" and, with a
// stream of its own size 0, "empty.txt", as other writers may make it.
void WriteSolidBlockWithAnEmptyFile(const std::string& path, const std::string& full) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    OutputFile out(fd, path);
    const Bytes zeros(SignatureSize, 0);
    out.Write(zeros);
    TextSource content(full);
    const Lzma2Plan plan = PlanLzma2(5, full.size(), {1, 1ull << 30});
    const PackedStream packed = WriteLzma2(content, out, plan);

    SevenZipHeaderModel model;
    model.PackStreams.push_back({packed.PackSize, std::nullopt});
    SevenZipFolder folder;
    folder.Coders.push_back({{0x21}, {Lzma2DictionaryProperty(plan.Dictionary)}, 1, 1});
    folder.PackedStreams = {0};
    folder.UnpackSizes = {full.size()};
    folder.SubstreamSizes = {full.size(), 0};
    folder.SubstreamCrcs = {UpdateCrc32(0, full.data(), full.size()), 0u};
    model.Folders.push_back(folder);
    model.Entries.Append(FileEntry("full.txt"));
    model.Entries.Append(FileEntry("empty.txt"));
    const std::uint64_t headerOffset = out.Position();
    const Bytes header = EncodeSevenZipHeader(model);
    out.Write(header);
    out.Flush();
    const Bytes signature =
        EncodeSignatureHeader(headerOffset - SignatureSize, header.size(), Crc32Of(header));
    out.WriteAt(0, signature.data(), signature.size());
    out.Flush();
    close(fd);
}

TEST(EmptyStreams, AnLzma2StreamOfNoBytesIsItsEndMarker) {
    ScratchFolder scratch;
    const std::string path = scratch / "stream.lzma2";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    PackedStream packed;
    {
        OutputFile out(fd, path);
        TextSource nothing("");
        packed = WriteLzma2(nothing, out, PlanLzma2(5, 0, {2, 1ull << 30}));
        out.Flush();
    }
    close(fd);
    EXPECT_EQ(packed.UnpackSize, 0u);
    EXPECT_EQ(packed.PackSize, 1u);
    EXPECT_EQ(ReadFile(path), std::string(1, '\0'));
}

// The block is rewritten with the run's method, so every method must give
// a stream of no bytes that reads back.
TEST(EmptyStreams, AnEmptyFileOfARewrittenSolidBlockReadsBackWithOthersAndOurselves) {
    for (const char* method : {"LZMA2", "LZMA", "BZip2", "Deflate", "PPMd", "Copy"}) {
        SCOPED_TRACE(method);
        ScratchFolder scratch;
        const std::string archive = scratch / "solid.7z";
        WriteSolidBlockWithAnEmptyFile(archive, TextLikeContent(50000, 5));
        ASSERT_TRUE(TestsCleanWith7zz(archive)) << "the fixture itself is a valid archive";

        const std::string switchText = std::string("-m0=") + method;
        scratch.Write("full.txt", "replaced");
        const ProcessResult replaced =
            RunArchiver({"a", "solid", switchText, "full.txt"}, scratch.Path());
        ASSERT_EQ(replaced.ExitCode, 0) << Joined(replaced);
        EXPECT_TRUE(TestsCleanWith7zz(archive));
        EXPECT_EQ(ExtractWith7zz(archive, "full.txt"), "replaced");
        EXPECT_EQ(ExtractWith7zz(archive, "empty.txt"), "");

        // Our own update reads the rewritten archive and carries the empty file on.
        scratch.Write("more.txt", "more");
        const ProcessResult added =
            RunArchiver({"a", "solid", switchText, "more.txt"}, scratch.Path());
        ASSERT_EQ(added.ExitCode, 0) << Joined(added);
        EXPECT_TRUE(TestsCleanWith7zz(archive));
        EXPECT_EQ(ListWith7zz(archive).Entries.size(), 3u);
        EXPECT_EQ(ExtractWith7zz(archive, "empty.txt"), "");
        EXPECT_EQ(ExtractWith7zz(archive, "more.txt"), "more");
    }
}

} // namespace
