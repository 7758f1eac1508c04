// How a check is spread over threads and pieces, and the CRC join that puts
// the pieces' sums back together at any size.

#include "CheckPieces.h"

#include "ArchiverSupport.h"
#include "Crc32.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// The 64-bit type carries into products such as 20 * GiB, which would not fit in 32 bits.
constexpr std::uint64_t KiB = 1 << 10;
constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

// The expected rows take the smallest of the cores, the threads the budget pays for and the pieces
// worth cutting, but at least one thread. Pieces are then threads times the third limit, raised
// where a piece would pass 1 GiB: 20 GiB on two cores would give 8 pieces, so it gets 20.
TEST(CheckPieces, ThreadsFollowCoresAndBudgetAndNoPieceIsLargerThanAGibibyte) {
    // Bytes of budget for each thread, smallest piece worth cutting, pieces for each thread. A
    // budget of 2 MiB holds 576 KiB three times, hence 3 threads and 12 pieces.
    const CheckPieceLimits deflate = {576 * KiB, MiB, 4};
    const CheckPieceLimits lzma2 = {100 * MiB, 256 * KiB, 1};
    const struct {
        const char* Note;
        std::uint64_t Size;
        unsigned Cores;
        std::uint64_t Budget;
        CheckPieceLimits Limits;
        // The span is rounded up: 5 GiB + 1 bytes in 6 pieces gives 894784854, and the last piece
        // is 3 bytes shorter.
        CheckPiecePlan Expected; // threads, count, span
    } cases[] = {
        {"nothing to check", 0, 8, GiB, deflate, {1, 1, 0}},
        {"smaller than one piece", 500 * KiB, 8, GiB, deflate, {1, 1, 500 * KiB}},
        {"one core, four pieces to stream", 300 * MiB, 1, GiB, deflate, {1, 4, 75 * MiB}},
        {"eight cores", 300 * MiB, 8, GiB, deflate, {8, 32, 300 * MiB / 32}},
        {"a budget for three threads", 300 * MiB, 8, 2 * MiB, deflate, {3, 12, 25 * MiB}},
        {"a budget below one thread still checks",
         300 * MiB,
         8,
         100 * KiB,
         deflate,
         {1, 4, 75 * MiB}},
        {"few pieces worth cutting", 3 * MiB, 8, GiB, deflate, {3, 3, MiB}},
        {"20 GiB on two cores", 20 * GiB, 2, GiB, deflate, {2, 20, GiB}},
        {"past 4 GiB on one core", 5 * GiB + 1, 1, GiB, deflate, {1, 6, 894784854}},
        {"LZMA2 within the budget", GiB, 15, 400 * MiB, lzma2, {4, 4, 256 * MiB}},
        {"LZMA2 of 6 GiB on all cores", 6 * GiB, 15, 16 * GiB, lzma2, {15, 15, 6 * GiB / 15 + 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        const CheckPiecePlan plan = PlanCheckPieces(c.Size, {c.Cores, c.Budget}, c.Limits);
        EXPECT_EQ(plan.Threads, c.Expected.Threads);
        EXPECT_EQ(plan.Count, c.Expected.Count);
        EXPECT_EQ(plan.Span, c.Expected.Span);
        EXPECT_LE(plan.Span, LargestCheckPiece);
        EXPECT_GE(plan.Span * plan.Count, c.Size) << "the pieces cover the stream";
        // All pieces but the last must end before the stream does. With nothing to check the left
        // side is 0, so the bound is raised to 1.
        EXPECT_LT(plan.Span * (plan.Count - 1), std::max<std::uint64_t>(c.Size, 1))
            << "no piece is empty";
    }
}

TEST(CheckPieces, CrcsJoinAtAnySizeAsZlibJoinsThem) {
    const std::string first = TextLikeContent(1000, 3);
    const std::string second = TextLikeContent(777, 4);
    const std::uint32_t a = UpdateCrc32(0, first.data(), first.size());
    const std::uint32_t b = UpdateCrc32(0, second.data(), second.size());
    const std::string both = first + second;
    EXPECT_EQ(CombineCrc32(a, b, second.size()), UpdateCrc32(0, both.data(), both.size()));
    // The CRC of no bytes is 0, and joining it must leave the first sum as it was.
    EXPECT_EQ(CombineCrc32(a, 0, 0), a);
    // Sizes past 32 bits: zlib's own join takes them here, where z_off_t is 64 bits wide.
    static_assert(sizeof(z_off_t) == 8);
    // The join works from the two sums and the second length alone, so b can stand for a second
    // part of any length without such data existing.
    for (const std::uint64_t size : {std::uint64_t{1}, std::uint64_t{1} << 32,
                                     (std::uint64_t{5} << 30) + 12345, std::uint64_t{1} << 62}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(CombineCrc32(a, b, size),
                  static_cast<std::uint32_t>(crc32_combine(a, b, static_cast<z_off_t>(size))));
    }
}

// A few hundred megabytes under an address-space limit, on two cores: the
// budget is small, and the check still streams every piece to its end.
TEST(CheckPieces, ALargeZipEntryIsCheckedUnderATightMemoryLimit) {
    if (const std::string why = WhyNoAddressSpaceLimit(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ScratchFolder scratch;
    // Over twice the address space allowed below, so the archiver cannot hold the whole entry in
    // memory.
    const std::string content = TextLikeContent(300 * MiB, 8);
    scratch.Write("large.txt", content);
    // The limit and the two cores bind only the launched archiver, not this test, which holds the
    // content itself.
    const ProcessResult run =
        RunCollecting({"prlimit", "--as=150000000", "taskset", "-c", "0,1", ArchiverPath(), "a",
                       "-tzip", "-mx1", "large", "large.txt"},
                      {}, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);
    const std::vector<ZipEntry> entries = ReadWithPythonZipfile(scratch / "large.zip");
    ASSERT_EQ(entries.size(), 1u);
    // Method 8 is deflate, so the entry was compressed and not just stored.
    EXPECT_EQ(entries[0].CompressType, 8);
    EXPECT_TRUE(entries[0].Content == content);
}

} // namespace
