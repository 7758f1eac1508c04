// Text whose repeats lie megabytes apart loses size when it is cut into
// chunks that see only a little of what came before: the writer measures on
// the entry's head how much history its bytes need and cuts it so that
// they get it, or keeps it whole. The archives are compared with 7zz's own,
// which writes such an entry as one stream, and read back by 7zz.

#include "ArchiverSupport.h"
#include "IndependentReaders.h"
#include "Lzma2Encoder.h"
#include "ReachSample.h"
#include "ScratchFolder.h"
#include "Subprocess.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t GiB = MiB << 10;

std::vector<std::string> Vocabulary(std::size_t count, std::mt19937& random) {
    std::vector<std::string> words(count);
    for (std::string& word : words) {
        const std::size_t length = 3 + random() % 8;
        for (std::size_t i = 0; i < length; ++i) {
            word += static_cast<char>('a' + random() % 26);
        }
    }
    return words;
}

// Words drawn at random from a vocabulary of a few hundred thousand, so that
// a word's last use lies megabytes back.
std::string SpreadOutWords(std::size_t size) {
    std::mt19937 random(7);
    const std::vector<std::string> words = Vocabulary(200000, random);
    std::string text;
    while (text.size() < size) {
        text += words[random() % words.size()];
        text += random() % 12 == 0 ? '\n' : ' ';
    }
    text.resize(size);
    return text;
}

// Rows of ids, dates, names, cities and amounts.
std::string Table(std::size_t size) {
    std::mt19937 random(11);
    const std::vector<std::string> names = Vocabulary(60000, random);
    const std::vector<std::string> cities = Vocabulary(3000, random);
    std::string text = "id,date,name,city,amount\n";
    for (unsigned id = 100000; text.size() < size; ++id) {
        text += std::to_string(id) + ",2026-" + std::to_string(1 + random() % 12) + "-" +
                std::to_string(1 + random() % 28) + "," + names[random() % names.size()] + " " +
                names[random() % names.size()] + "," + cities[random() % cities.size()] + "," +
                std::to_string(random() % 100000) + "." + std::to_string(random() % 100) + "\n";
    }
    text.resize(size);
    return text;
}

std::uint64_t ArchiveSize(const std::string& path) {
    return ReadFile(path).size();
}

TEST(HistoryNeeded, SpreadOutRepeatsKeepTheSizeOfOneStream) {
    struct Case {
        const char* Name;
        std::string Content;
    };
    const Case cases[] = {
        // Just large enough to be sampled.
        {"words.txt", SpreadOutWords(17 * MiB)},
        {"table.csv", Table(17 * MiB)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchFolder scratch;
        scratch.Write(c.Name, c.Content);
        const ProcessResult ours =
            RunArchiver({"a", "ours.7z", "-t7z", "-m0=LZMA2", "-mx5", c.Name}, scratch.Path());
        ASSERT_EQ(ours.ExitCode, 0) << Joined(ours);
        const ProcessResult theirs = RunCollecting(
            {"7zz", "a", "-t7z", "-m0=LZMA2", "-mx5", scratch / "theirs.7z", scratch / c.Name});
        ASSERT_EQ(theirs.ExitCode, 0) << theirs.Output << theirs.Errors;
        const double size = static_cast<double>(ArchiveSize(scratch / "ours.7z"));
        const double reference = static_cast<double>(ArchiveSize(scratch / "theirs.7z"));
        EXPECT_LE(size, 1.01 * reference) << size / reference;
        EXPECT_TRUE(ExtractWith7zz(scratch / "ours.7z", c.Name) == c.Content);
    }
}

TEST(HistoryNeeded, TheNeedFollowsWhatTheLastDoublingGained) {
    struct Case {
        const char* Note;
        std::size_t ShorterSize;
        std::size_t LongerSize;
        std::size_t AtLeast;
        std::size_t AtMost;
    };
    // The shorter history 2 MiB, the longer 4 MiB, one stream 32 MiB.
    const Case cases[] = {
        {"nothing gained: the shorter history serves", 1000, 1000, 2 * MiB, 2 * MiB},
        {"a longer history costing size: the shorter serves", 1000, 1010, 2 * MiB, 2 * MiB},
        {"a tenth of a percent per doubling: about 1/32 of the loss left over", 1001, 1000,
         1 * MiB - 16, 2 * MiB},
        {"a percent per doubling: most of the way", 1010, 1000, 22 * MiB, 23 * MiB},
        {"eight percent per doubling: almost all of it", 1080, 1000, 30 * MiB, 32 * MiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        const std::size_t needed =
            NeededHistoryOf(2 * MiB, c.ShorterSize, 4 * MiB, c.LongerSize, 32 * MiB);
        EXPECT_GE(needed, c.AtLeast);
        EXPECT_LE(needed, c.AtMost);
    }
    // One stream no longer than the histories measured has nothing beyond them to reach.
    EXPECT_EQ(NeededHistoryOf(2 * MiB, 1100, 4 * MiB, 1000, 4 * MiB), 2 * MiB);
}

// What the measured need does to a plan of 15 cores: the cut gives every
// byte the history asked for on average and stays within twice one
// stream's encoder, or the entry is kept whole where no cut is quicker.
TEST(HistoryNeeded, TheCutGivesTheHistoryWithinTheMemoryOrKeepsTheEntryWhole) {
    struct Case {
        const char* Note;
        int Level;
        std::uint64_t Size;
        std::uint64_t History;
        std::uint64_t Reach;
        bool Whole;
    };
    const Case cases[] = {
        {"no need: the plan stays", 5, 48 * MiB, 0, 0, false},
        {"a few megabytes: still cut", 5, 48 * MiB, 3 * MiB, 0, false},
        {"Ultra, a large entry needing 16 MiB: cut", 9, 256 * MiB, 16 * MiB, 0, false},
        {"long repeats 16 MiB back in a large entry at Ultra: cut", 9, 256 * MiB, 0, 16 * MiB,
         false},
        {"the same at Normal: primes that long leave one worker quicker", 5, 256 * MiB, 0, 16 * MiB,
         true},
        {"nearly the whole dictionary of an entry a little larger: whole", 5, 48 * MiB, 30 * MiB, 0,
         true},
        {"repeats from the whole dictionary back: whole", 5, 40 * MiB, 0, 32 * MiB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        const Lzma2Plan plan = PlanLzma2(c.Level, c.Size, {15, 24 * GiB});
        ASSERT_GT(plan.Workers, 1u);
        ASSERT_GT(plan.WholeChunkSize, 0u);
        const Lzma2Plan cut = Lzma2CutForHistory(plan, c.History, c.Reach);
        EXPECT_EQ(cut.Dictionary, plan.Dictionary) << "the header's dictionary stays";
        EXPECT_EQ(cut.WholeChunkSize, 0u);
        if (c.Whole) {
            EXPECT_EQ(cut.Workers, 1u);
            EXPECT_EQ(cut.ChunkSize, plan.WholeChunkSize);
            EXPECT_EQ(cut.EncoderDictionary, 0u);
            continue;
        }
        ASSERT_GT(cut.Workers, 1u);
        const std::uint64_t reach = cut.EncoderDictionary;
        EXPECT_GE(cut.Prime + cut.ChunkSize / 2, c.History);
        EXPECT_GE(cut.Prime, c.Reach) << "a long repeat is found from any byte";
        EXPECT_LE(reach, plan.Dictionary);
        EXPECT_LE(cut.Prime, reach);
        EXPECT_LE(cut.Workers * Lzma2WorkerMemory(cut), Lzma2MemoryCeiling(c.Level, c.Size));
        if (c.History == 0 && c.Reach == 0) {
            EXPECT_EQ(cut.ChunkSize, plan.ChunkSize);
            EXPECT_EQ(cut.Prime, plan.Prime);
        }
    }
}

} // namespace
