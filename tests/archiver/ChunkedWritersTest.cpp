// Our 7z and zip writers compress in chunks on several threads and join the
// pieces into one stream. Sizes around the chunk boundaries, incompressible
// data and mixtures must all come back whole through independent readers.

#include "ArchiverSupport.h"
#include "Lzma2Encoder.h"
#include "MachineBudget.h"
#include "ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MiB = 1 << 20;
// Sizes around a MiB: at -mx1 a smaller file is one chunk and a larger one
// is cut into primed chunks; Deflate's chunks are a MiB at most, and down to
// 128 KiB in a file of several MiB on several cores.
constexpr std::size_t Lzma2FastestChunk = 1 * MiB;
constexpr std::size_t DeflateChunk = 1 * MiB;
constexpr std::size_t SmallestDeflateChunk = 128 << 10;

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
    std::vector<SizeCase> cases = SizeCases(DeflateChunk);
    std::string byTurns;
    for (int i = 0; byTurns.size() < 8 * MiB; ++i) {
        byTurns += i % 3 == 2 ? Noise(SmallestDeflateChunk, 20 + i)
                              : TextLikeContent(SmallestDeflateChunk, 20 + i);
    }
    cases.push_back({"8 MiB of small chunks, text and noise by turns", byTurns + "tail"});
    for (const auto& c : cases) {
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

// The first processor this test may use, for runs whose chunks must not
// depend on how many cores the machine has.
std::string FirstProcessor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                return std::to_string(cpu);
            }
        }
    }
    return "0";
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
        // On one core a -mx5 chunk holds the whole file, text and noise alike.
        {"text-first.bin",
         text.substr(0, Lzma2FastestChunk) + noise + text.substr(Lzma2FastestChunk),
         2 * Lzma2FastestChunk},
        {"noise-first.bin", noise + text, 2 * Lzma2FastestChunk},
    };
    // Pinned to one core, so that the chunks are the same on every machine.
    const bool pinned = !TestingWindowsArchiver();
    if (pinned) {
        for (const auto& c : cases) {
            ASSERT_GE(PlanLzma2(5, c.Content.size(), {1, MachineBudget().MemoryBytes}).ChunkSize,
                      c.Content.size());
        }
    }
    for (const char* level : {"-mx1", "-mx5"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(level) + " " + c.Name);
            scratch.Write(c.Name, c.Content);
            fs::remove(scratch / "out.7z");
            std::vector<std::string> words = {ArchiverPath(), "a", "out", level, c.Name};
            if (pinned) {
                words.insert(words.begin(), {"taskset", "-c", FirstProcessor()});
            }
            const ProcessResult run = RunCollecting(words, {}, scratch.Path());
            ASSERT_EQ(run.ExitCode, 0) << run.Errors;
            EXPECT_LT(fs::file_size(scratch / "out.7z"), c.AtMost);
            ExpectArchiveHolds(scratch / "out.7z", c.Name, c.Content);
        }
    }
}

// A chunk is stored only when it is noise all through: text at its start,
// its end or its middle is enough to compress it.
TEST(ChunkedWriters, OnlyAChunkThatIsNoiseAllThroughLooksIncompressible) {
    const std::size_t third = 400 << 10;
    const std::string noise = Noise(3 * third, 21);
    const std::string text = TextLikeContent(3 * third, 22);
    const auto piece = [](const std::string& from, std::size_t at) {
        return from.substr(at * third, third);
    };
    const struct {
        const char* Note;
        std::string Chunk;
        bool Incompressible;
    } cases[] = {
        {"noise", noise, true},
        {"text", text, false},
        {"text, then noise", piece(text, 0) + piece(noise, 1) + piece(noise, 2), false},
        {"noise, then text", piece(noise, 0) + piece(noise, 1) + piece(text, 2), false},
        {"noise, text, noise", piece(noise, 0) + piece(text, 1) + piece(noise, 2), false},
        {"text, noise, text", piece(text, 0) + piece(noise, 1) + piece(text, 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.Chunk.data());
        EXPECT_EQ(LooksIncompressible(bytes, c.Chunk.size()), c.Incompressible);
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
        {"-mx5", 1 * MiB + 3, "LZMA2:1536k"},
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

// Under an address-space limit the budget shrinks: fewer workers and a
// smaller dictionary, but the archive is written.
TEST(ChunkedWriters, UltraUnderATightMemoryLimitStillWrites) {
    if (const std::string why = WhyNoAddressSpaceLimit(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ScratchFolder scratch;
    const std::string content = std::string(48 * MiB, 'a') + TextLikeContent(1 * MiB, 51);
    scratch.Write("data.txt", content);
    const ProcessResult run =
        RunCollecting({"prlimit", "--as=250000000", ArchiverPath(), "a", "out", "-mx9", "data.txt"},
                      {}, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    ExpectArchiveHolds(scratch / "out.7z", "data.txt", content);
}

// The processors this test may run on, as taskset lists them: the first,
// the first two, and all of them, with how many each list holds.
std::vector<std::pair<std::string, unsigned>> ProcessorLists() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                cpus.push_back(cpu);
            }
        }
    }
    std::vector<std::pair<std::string, unsigned>> lists;
    std::string list;
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        list += (i > 0 ? "," : "") + std::to_string(cpus[i]);
        if (i == 0 || i == 1 || i + 1 == cpus.size()) {
            lists.emplace_back(list, static_cast<unsigned>(i + 1));
        }
    }
    return lists;
}

// The dictionary as 7zz names it in a method: "LZMA2:20", "LZMA2:48k".
std::string SevenZipDictionaryName(std::uint32_t dictionary) {
    const std::uint8_t property = Lzma2DictionaryProperty(dictionary);
    const std::uint64_t size = std::uint64_t{2u | (property & 1u)} << (property / 2 + 11);
    if ((property & 1u) == 0) {
        return "LZMA2:" + std::to_string(property / 2 + 12);
    }
    return size % MiB == 0 ? "LZMA2:" + std::to_string(size / MiB) + "m"
                           : "LZMA2:" + std::to_string(size >> 10) + "k";
}

// Every level's plan on one core, two and all: text, a stored stretch of
// noise, then text that the primed chunks find again across it.
TEST(ChunkedWriters, PrimedLzma2ReadsBackAtEveryLevelOnOneTwoAndAllCores) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "taskset pins Linux processes";
    }
    const std::string text = TextLikeContent(1 * MiB, 41);
    const std::string content = text + Noise(256 << 10, 42) + text;
    ScratchFolder scratch;
    scratch.Write("data.bin", content);
    for (const auto& [processors, count] : ProcessorLists()) {
        for (int level = 1; level <= 9; ++level) {
            SCOPED_TRACE("processors " + processors + ", -mx" + std::to_string(level));
            fs::remove(scratch / "out.7z");
            const ProcessResult run =
                RunCollecting({"taskset", "-c", processors, ArchiverPath(), "a", "out", "-t7z",
                               "-m0=LZMA2", "-mx" + std::to_string(level), "data.bin"},
                              {}, scratch.Path());
            ASSERT_EQ(run.ExitCode, 0) << run.Errors;
            ExpectArchiveHolds(scratch / "out.7z", "data.bin", content);
            const Lzma2Plan plan =
                PlanLzma2(level, content.size(), {count, MachineBudget().MemoryBytes});
            EXPECT_EQ(ListWith7zz(scratch / "out.7z").Entries.at(0).at("Method"),
                      SevenZipDictionaryName(plan.Dictionary));
        }
    }
}

} // namespace
