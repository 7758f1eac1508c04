// Our 7z and zip writers compress in chunks on several threads and join the
// pieces into one stream. Sizes around the chunk boundaries, incompressible
// data and mixtures must all come back whole through independent readers.

#include "ArchiverSupport.h"
#include "ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MiB = 1 << 20;
// The largest chunk of LZMA2 at -mx1 (a larger entry is cut into equal
// chunks no larger than this), and Deflate's fixed chunk.
constexpr std::size_t Lzma2FastestChunk = 1 * MiB;
constexpr std::size_t DeflateChunk = 1 * MiB;

struct SizeCase {
    const char* Note;
    std::string Content;
};

std::vector<SizeCase> SizeCases(std::size_t chunk) {
    return {
        {"empty", ""},
        {"one byte", "x"},
        {"exactly one chunk", TextLikeContent(chunk, 3)},
        {"one chunk and one byte", TextLikeContent(chunk + 1, 4)},
        {"many chunks", TextLikeContent(3 * chunk + chunk / 2 + 7, 5)},
        {"random, several chunks", Noise(2 * chunk + 100, 6)},
        {"text, noise, text",
         TextLikeContent(chunk, 7) + Noise(chunk, 8) + TextLikeContent(chunk, 9)},
    };
}

void ExpectArchiveHolds(const std::string& archive, const std::string& name,
                        const std::string& content) {
    EXPECT_TRUE(TestsCleanWith7zz(archive));
    const SevenZipListing listing = ListWith7zz(archive);
    ASSERT_EQ(listing.Entries.size(), 1u);
    EXPECT_EQ(listing.Entries[0].at("Size"), std::to_string(content.size()));
    // Compared whole: a stream that stopped after its first chunk would be short.
    const std::string extracted = ExtractWith7zz(archive, name);
    EXPECT_EQ(extracted.size(), content.size());
    EXPECT_TRUE(extracted == content);
}

TEST(ChunkedWriters, SevenZipLzma2JoinsItsChunksIntoOneStream) {
    for (const auto& c : SizeCases(Lzma2FastestChunk)) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        scratch.Write("data.bin", c.Content);
        const ProcessResult run =
            RunArchiver({"a", "out", "-t7z", "-m0=LZMA2", "-mx1", "data.bin"}, scratch.Path());
        ASSERT_EQ(run.ExitCode, 0) << run.Errors;
        ExpectArchiveHolds(scratch / "out.7z", "data.bin", c.Content);
    }
}

TEST(ChunkedWriters, ZipDeflateJoinsItsChunksIntoOneStream) {
    for (const auto& c : SizeCases(DeflateChunk)) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        scratch.Write("data.bin", c.Content);
        const ProcessResult run = RunArchiver({"a", "out.zip", "-mx5", "data.bin"}, scratch.Path());
        ASSERT_EQ(run.ExitCode, 0) << run.Errors;
        ExpectArchiveHolds(scratch / "out.zip", "data.bin", c.Content);
        const auto entries = ReadWithPythonZipfile(scratch / "out.zip");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].Content == c.Content) << "zipfile checks the CRC as it reads";
    }
}

TEST(ChunkedWriters, NoiseIsStoredAndTextBesideItStillCompresses) {
    ScratchFolder scratch;
    const std::string noise = Noise(Lzma2FastestChunk, 11);
    const std::string text = TextLikeContent(2 * Lzma2FastestChunk, 12);
    struct Case {
        const char* Name;
        std::string Content;
        std::size_t AtMost; // the noise cannot shrink; the text must
    };
    const Case cases[] = {
        {"noise.bin", noise + Noise(2 * Lzma2FastestChunk, 13), 3 * Lzma2FastestChunk * 101 / 100},
        // At -mx5 a chunk holds both; a chunk that begins with noise still has text to find.
        {"text-first.bin",
         text.substr(0, Lzma2FastestChunk) + noise + text.substr(Lzma2FastestChunk),
         2 * Lzma2FastestChunk},
        {"noise-first.bin", noise + text, 2 * Lzma2FastestChunk},
    };
    for (const char* level : {"-mx1", "-mx5"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(level) + " " + c.Name);
            scratch.Write(c.Name, c.Content);
            fs::remove(scratch / "out.7z");
            ASSERT_EQ(RunArchiver({"a", "out", level, c.Name}, scratch.Path()).ExitCode, 0);
            EXPECT_LT(fs::file_size(scratch / "out.7z"), c.AtMost);
            ExpectArchiveHolds(scratch / "out.7z", c.Name, c.Content);
        }
    }
}

// The header announces the planned dictionary (the plan itself is checked
// without compressing, in Lzma2PlanTest.cpp).
TEST(ChunkedWriters, TheHeaderAnnouncesThePlannedDictionary) {
    const struct {
        const char* Level;
        std::size_t Size;
        const char* Method;
    } cases[] = {
        {"-mx5", 1000, "LZMA2:12"},
        {"-mx5", 5 * MiB + 3, "LZMA2:6m"},
    };
    ScratchFolder scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Level) + " " + std::to_string(c.Size));
        scratch.Write("data.txt", std::string(c.Size, 'a'));
        fs::remove(scratch / "out.7z");
        ASSERT_EQ(RunArchiver({"a", "out", c.Level, "data.txt"}, scratch.Path()).ExitCode, 0);
        const SevenZipListing listing = ListWith7zz(scratch / "out.7z");
        ASSERT_EQ(listing.Entries.size(), 1u);
        EXPECT_EQ(listing.Entries[0].at("Method"), c.Method);
    }
}

} // namespace
