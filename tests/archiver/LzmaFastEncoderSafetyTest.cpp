// A fault in our own LZMA2 encoders must never reach an archive: the
// miscoding archiver encodes wrong bytes, or damages its packets, and the
// run must fail its check with exit 2, leaving the old archive as it was
// and nothing beside it. Run at the levels the encoders serve, into a new
// archive and into one that exists.

#include "ArchiverSupport.h"
#include "ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(LzmaFastEncoderSafety, AMiscodedChunkFailsTheRunAndReplacesNothing) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "the miscoding archiver is built for Linux only";
    }
    // Text and noise, so that the fault lands among packed packets and
    // stored ones alike; at the fast levels large enough to be cut into
    // primed chunks, at Normal and Ultra small enough to be written whole
    // by the optimal parse.
    const std::string chunked =
        TextLikeContent(3 << 20, 12) + Noise(200 << 10, 3) + TextLikeContent(1 << 20, 13);
    const std::string whole =
        TextLikeContent(1 << 20, 12) + Noise(200 << 10, 3) + TextLikeContent(300 << 10, 13);
    for (const char* fault : {"content", "stream"}) {
        for (const char* level : {"-mx1", "-mx2", "-mx3", "-mx5", "-mx9"}) {
            const std::string& content = level[3] >= '4' ? whole : chunked;
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(std::string(fault) + " " + level + (existing ? ", existing" : ""));
                ScratchFolder scratch;
                scratch.Write("old.txt", TextLikeContent(50000, 2));
                scratch.Write("a.txt", content);
                if (existing) {
                    ASSERT_EQ(RunArchiver({"a", "a", "-t7z", "-m0=LZMA2", level, "old.txt"},
                                          scratch.Path())
                                  .ExitCode,
                              0);
                }
                const std::string archive = scratch / "a.7z";
                const std::string before = existing ? ReadFile(archive) : "";
                const ProcessResult run = RunCollecting(
                    {MISCODING_ARCHIVER_PATH, "a", "a", "-t7z", "-m0=LZMA2", level, "a.txt"},
                    {"VARNEL_TEST_MISCODE=" + std::string(fault)}, scratch.Path());
                EXPECT_EQ(run.ExitCode, 2) << Joined(run);
                EXPECT_NE(run.Errors.find("a.7z: the new archive failed its check"),
                          std::string::npos)
                    << run.Errors;
                EXPECT_EQ(fs::exists(archive), existing);
                if (existing) {
                    EXPECT_TRUE(ReadFile(archive) == before);
                    EXPECT_TRUE(TestsCleanWith7zz(archive));
                }
                EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
            }
        }
    }
}

// The same program without a fault writes what 7zz reads back, so the
// failures above are the faults' doing.
TEST(LzmaFastEncoderSafety, TheMiscodingArchiverWithoutAFaultWritesASoundArchive) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "the miscoding archiver is built for Linux only";
    }
    for (const char* level : {"-mx1", "-mx5"}) {
        SCOPED_TRACE(level);
        ScratchFolder scratch;
        const std::string content =
            TextLikeContent(level[3] == '1' ? 3 << 20 : 1 << 20, 12) + Noise(200 << 10, 3);
        scratch.Write("a.txt", content);
        const ProcessResult run =
            RunCollecting({MISCODING_ARCHIVER_PATH, "a", "a", "-t7z", "-m0=LZMA2", level, "a.txt"},
                          {"VARNEL_TEST_MISCODE=none"}, scratch.Path());
        ASSERT_EQ(run.ExitCode, 0) << Joined(run);
        EXPECT_TRUE(TestsCleanWith7zz(scratch / "a.7z"));
        EXPECT_TRUE(ExtractWith7zz(scratch / "a.7z", "a.txt") == content);
    }
}

} // namespace
