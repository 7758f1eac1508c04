// How far apart Fastest and its neighbours reset the dictionary: measured
// on the entry's head, a reset that costs text several percent is placed
// only as often as the cores need and never so often that the resets cost
// more than about a percent, one that costs a table nothing as often as the
// shortest span allows; either way every part between two resets is one
// that a decoder splitting the stream takes whole.

#include "Lzma2ResetSpan.h"

#include "ArchiverSupport.h"
#include "IndependentReaders.h"
#include "Lzma2Encoder.h"
#include "MachineBudget.h"
#include "ScratchFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t GiB = MiB << 10;

// Words drawn at random from a vocabulary of thousands: after a reset every
// word must be spelt out again.
std::string WordsOfLargeVocabulary(std::size_t size, unsigned seed) {
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 7;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<std::string> words(20000);
    for (std::string& word : words) {
        const std::size_t length = 3 + next() % 8;
        for (std::size_t i = 0; i < length; ++i) {
            word += static_cast<char>('a' + next() % 26);
        }
    }
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[next() % words.size()];
        text += next() % 12 == 0 ? ".\n" : " ";
    }
    text.resize(size);
    return text;
}

// Rows of a table drawn from a few names, cities and amounts: every field
// repeats within a few rows, so a reset loses almost nothing.
std::string RepetitiveTable(std::size_t size) {
    static const char* const cities[] = {"Oslo", "Lima", "Perth", "Quito", "Turin", "Accra"};
    static const char* const names[] = {"Ana", "Bo", "Chen", "Dara", "Eli", "Femi", "Gus"};
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string table;
    table.reserve(size + 64);
    for (unsigned row = 0; table.size() < size; ++row) {
        table += std::to_string(100000 + row) + ",2026-" + std::to_string(10 + next() % 3) + "-" +
                 std::to_string(10 + next() % 19) + "," + names[next() % 7] + "," +
                 cities[next() % 6] + "," + std::to_string(next() % 100000) + "." +
                 std::to_string(10 + next() % 90) + "\n";
    }
    table.resize(size);
    return table;
}

// The table's rows, each ending in one of a few hundred words: after a
// reset those words are spelt out once more, which costs a little.
std::string TableEndingInWords(std::size_t size, std::size_t vocabulary) {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<std::string> words(vocabulary);
    for (std::string& word : words) {
        for (std::size_t i = 0, length = 4 + next() % 6; i < length; ++i) {
            word += static_cast<char>('a' + next() % 26);
        }
    }
    const std::string table = RepetitiveTable(size);
    std::string rows;
    rows.reserve(size + 64);
    for (std::size_t at = 0; rows.size() < size;) {
        const std::size_t end = table.find('\n', at);
        rows.append(table, at, end - at);
        rows += ' ' + words[next() % words.size()] + '\n';
        at = end + 1;
    }
    rows.resize(size);
    return rows;
}

std::uint64_t PartOf(const Lzma2Plan& plan) {
    return std::uint64_t{std::max(plan.ResetEveryChunks, 1u)} * plan.ChunkSize;
}

std::uint64_t Announced(std::uint32_t dictionary) {
    const std::uint8_t property = Lzma2DictionaryProperty(dictionary);
    return std::uint64_t{2u | (property & 1u)} << (property / 2 + 11);
}

TEST(Lzma2ResetSpan, AResetCostsTextSeveralPercentAndATableAlmostNothing) {
    const std::uint32_t dictionary = 256 << 10;
    const std::string text = WordsOfLargeVocabulary(ResetProbeSize(dictionary), 3);
    const std::string table = RepetitiveTable(ResetProbeSize(dictionary));
    const auto bytes = [](const std::string& s) {
        return reinterpret_cast<const std::uint8_t*>(s.data());
    };
    const ResetCost onText = MeasureResetCost(bytes(text), text.size(), dictionary);
    const ResetCost onTable = MeasureResetCost(bytes(table), table.size(), dictionary);
    EXPECT_GT(ResetShare(onText, 1 * MiB), 0.02);
    EXPECT_FALSE(ResetsCheap(onText, 1 * MiB));
    EXPECT_LT(ResetShare(onTable, 1 * MiB), 0.002);
    EXPECT_TRUE(ResetsCheap(onTable, 1 * MiB));
    // Resets twice as far apart cost half as much.
    EXPECT_NEAR(ResetShare(onText, 2 * MiB), ResetShare(onText, 1 * MiB) / 2, 1e-9);
    EXPECT_THROW(MeasureResetCost(bytes(text), ResetProbeSize(dictionary) - 1, dictionary),
                 std::invalid_argument);
}

TEST(Lzma2ResetSpan, TheHeadChoosesTheSpanThatCostsLittleOrGivesEachCoreAPartForAtMostAPercent) {
    const std::string text = WordsOfLargeVocabulary(4 * MiB, 5);
    const std::string table = RepetitiveTable(4 * MiB);
    const std::string noise = Noise(4 * MiB, 6);
    // Its resets cost about 0.8% a megabyte apart, 0.4% two apart.
    const std::string tableWithWords = TableEndingInWords(4 * MiB, 500);
    struct Case {
        const char* Note;
        int Level;
        std::uint64_t Size;
        unsigned Cores;
        const std::string& Head;
        std::uint64_t ShortestPart; // the chosen parts are at least
        std::uint64_t LongestPart;  // and at most this long
        unsigned AtLeastParts;
    };
    const std::uint64_t size = 64 * MiB;
    const Case cases[] = {
        {"a table on 15 cores takes Fastest's shortest span", 1, size, 15, table, 1, 1 * MiB, 64},
        {"a table on 2 cores too", 1, size, 2, table, 1, 1 * MiB, 64},
        {"text on 15 cores: as long as still gives each core a part", 1, size, 15, text,
         2 * MiB + 1, size / 15 + 1, 15},
        {"text on 2 cores: the longest span", 1, size, 2, text, 4 * MiB + 1, 8 * MiB, 8},
        {"a table ending in words, on 15 cores: the shortest span within half a percent, "
         "for each core has a part anyway",
         1, size, 15, tableWithWords, 3 * MiB / 2, 5 * MiB / 2, 25},
        {"noise, where nothing reaches back, on 2 cores: the shortest", 1, size, 2, noise, 1,
         1 * MiB, 64},
        {"level 2, a table: its shortest span", 2, size, 15, table, 1, 2 * MiB, 32},
        {"level 2, text on 15 cores: resets that cost it over a percent there give fewer parts", 2,
         size, 15, text, size / 15 + 1, 16 * MiB, 4},
        {"level 2, text on 2 cores", 2, size, 2, text, 8 * MiB + 1, 16 * MiB, 4},
        {"level 2, text too short for a part per core: no more than a percent", 2, 24 * MiB, 15,
         text, 4 * MiB + 1, 16 * MiB, 2},
        {"Fastest, text too short for a part per core: parts of a megabyte would cost it over a "
         "percent",
         1, 8 * MiB, 15, text, 2 * MiB + 1, 8 * MiB, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Note);
        const Lzma2Plan plan = PlanLzma2(c.Level, c.Size, {c.Cores, 24 * GiB});
        ASSERT_GT(plan.ShortestResetSpan, 0u);
        const Lzma2Plan chosen = PlanResetsForHead(
            plan, reinterpret_cast<const std::uint8_t*>(c.Head.data()), c.Head.size());
        EXPECT_EQ(chosen.ShortestResetSpan, 0u) << "the writer chooses once";
        const std::uint64_t part = PartOf(chosen);
        EXPECT_GE(part, c.ShortestPart);
        EXPECT_LE(part, c.LongestPart);
        EXPECT_GE((c.Size + part - 1) / part, c.AtLeastParts);
        EXPECT_EQ(chosen.Dictionary, plan.Dictionary) << "the header announces the first plan's";
        EXPECT_LE(part, 4 * Announced(chosen.Dictionary)) << "a part a splitting decoder takes";
        EXPECT_EQ(chosen.EncoderDictionary, 1u << (16 + 2 * c.Level)) << "the level's reach";
        EXPECT_LE(Lzma2WorkerMemory(chosen), Lzma2WorkerMemory(plan));
    }
}

TEST(Lzma2ResetSpan, AHeadTooShortToTellKeepsThePlan) {
    const Lzma2Plan plan = PlanLzma2(1, 64 * MiB, {15, 24 * GiB});
    const std::string table = RepetitiveTable(ResetProbeSize(256 << 10) - 1);
    const Lzma2Plan kept =
        PlanResetsForHead(plan, reinterpret_cast<const std::uint8_t*>(table.data()), table.size());
    EXPECT_EQ(kept.ChunkSize, plan.ChunkSize);
    EXPECT_EQ(kept.ResetEveryChunks, plan.ResetEveryChunks);
    EXPECT_EQ(kept.Dictionary, plan.Dictionary);
    EXPECT_EQ(kept.ShortestResetSpan, 0u);
}

// Where the packets of a raw LZMA2 stream reset the dictionary, as
// offsets among the unpacked bytes; fails the test on a malformed stream.
std::vector<std::uint64_t> DictionaryResets(const std::string& stream) {
    std::vector<std::uint64_t> resets;
    std::uint64_t unpacked = 0;
    std::size_t at = 0;
    const auto byte = [&](std::size_t offset) {
        return static_cast<std::uint8_t>(stream.at(at + offset));
    };
    while (at < stream.size() && byte(0) != 0x00) {
        const std::uint8_t control = byte(0);
        if (control == 0x01 || control >= 0xE0) {
            resets.push_back(unpacked);
        }
        if (control == 0x01 || control == 0x02) {
            const std::size_t size = (std::size_t{byte(1)} << 8 | byte(2)) + 1;
            unpacked += size;
            at += 3 + size;
        } else if (control >= 0x80) {
            unpacked +=
                (std::size_t{control & 0x1Fu} << 16 | std::size_t{byte(1)} << 8 | byte(2)) + 1;
            at += 5 + (control >= 0xC0 ? 1 : 0) + ((std::size_t{byte(3)} << 8 | byte(4)) + 1);
        } else {
            ADD_FAILURE() << "control byte " << int{control} << " at " << at;
            return resets;
        }
    }
    EXPECT_EQ(at + 1, stream.size()) << "the stream ends with its end marker";
    return resets;
}

// The dictionary 7zz reads from an LZMA2 method: "LZMA2:20", "LZMA2:6m".
std::uint64_t DictionaryOfMethod(const std::string& method) {
    const std::string prefix = "LZMA2:";
    EXPECT_EQ(method.rfind(prefix, 0), 0u) << method;
    const std::string size = method.substr(prefix.size());
    const std::uint64_t number = std::stoull(size);
    switch (size.back()) {
    case 'm':
        return number << 20;
    case 'k':
        return number << 10;
    default:
        return std::uint64_t{1} << number;
    }
}

// The first two processors this process may run on, as taskset lists them.
std::string FirstTwoProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::string list;
    int found = 0;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                list += (found++ > 0 ? "," : "") + std::to_string(cpu);
            }
        }
    }
    return found == 2 ? list : std::string();
}

// A Fastest archive of a few tens of megabytes, on two cores and on all:
// its stream resets the dictionary exactly where the plan for its head
// says, every part is one that 7zz's decoder can take on a core of its own
// (no longer than four times the announced dictionary), and 7zz gives back
// every byte.
TEST(Lzma2ResetSpan, AFastestArchiveResetsWhereItsHeadSaysAndReadsBackIn7zz) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "taskset pins Linux processes";
    }
    const std::string twoCores = FirstTwoProcessors();
    const unsigned allCores = MachineBudget().Workers;
    struct Content {
        const char* Note;
        std::string Bytes;
        bool CheapResets;
    };
    const Content contents[] = {
        {"a table", RepetitiveTable(30 * MiB), true},
        {"text, a stretch of noise, text",
         WordsOfLargeVocabulary(14 * MiB, 8) + Noise(3 * MiB / 2, 9) +
             WordsOfLargeVocabulary(14 * MiB, 10),
         false},
    };
    ScratchFolder scratch;
    for (const Content& content : contents) {
        scratch.Write("data.txt", content.Bytes);
        for (const unsigned cores : {2u, allCores}) {
            if (cores == 2 && twoCores.empty()) {
                continue;
            }
            SCOPED_TRACE(std::string(content.Note) + ", " + std::to_string(cores) + " cores");
            std::vector<std::string> command = {ArchiverPath(), "a",    "out",     "-t7z",
                                                "-m0=LZMA2",    "-mx1", "data.txt"};
            if (cores == 2) {
                command.insert(command.begin(), {"taskset", "-c", twoCores});
            }
            std::filesystem::remove(scratch / "out.7z");
            const ProcessResult run = RunCollecting(command, {}, scratch.Path());
            ASSERT_EQ(run.ExitCode, 0) << run.Errors;

            const std::uint64_t size = content.Bytes.size();
            const Lzma2Plan first = PlanLzma2(1, size, {cores, MachineBudget().MemoryBytes});
            const std::string& head = content.Bytes;
            const Lzma2Plan plan = PlanResetsForHead(
                first, reinterpret_cast<const std::uint8_t*>(head.data()),
                std::min<std::size_t>(head.size(), ResetProbeSize(first.EncoderDictionary)));
            std::vector<std::uint64_t> planned;
            for (std::uint64_t at = 0; at < size; at += PartOf(plan)) {
                planned.push_back(at);
            }

            const std::string archive = scratch / "out.7z";
            const SevenZipListing listing = ListWith7zz(archive);
            ASSERT_EQ(listing.Entries.size(), 1u);
            const ListedEntry& entry = listing.Entries[0];
            // One folder: its packed stream follows the 32-byte signature header.
            const std::string stream =
                ReadFile(archive).substr(32, std::stoull(entry.at("Packed Size")));
            std::vector<std::uint64_t> resets = DictionaryResets(stream);
            EXPECT_EQ(resets, planned);
            if (content.CheapResets) {
                EXPECT_GE(resets.size(), std::min(cores, 8u)) << "the cores each have a part";
            }
            resets.push_back(size);
            const std::uint64_t announced = DictionaryOfMethod(entry.at("Method"));
            for (std::size_t i = 1; i < resets.size(); ++i) {
                EXPECT_LE(resets[i] - resets[i - 1], 4 * announced) << "at " << resets[i - 1];
            }
            const std::string extracted = ExtractWith7zz(archive, "data.txt");
            EXPECT_EQ(extracted.size(), content.Bytes.size());
            EXPECT_TRUE(extracted == content.Bytes);
        }
    }
}

} // namespace
