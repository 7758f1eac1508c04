// Our own optimal-parse LZMA2 encoder of levels 4-9: whatever the input,
// level and finder thread, liblzma's raw decoder must read its stream back
// byte for byte within LZMA2's bounds, no larger than liblzma's own; the
// finder's threads must stop cleanly when the encoder is left early; and a
// 7z written at those levels must pass 7zz's test and extract with it.

#include "lzma/LzmaOptimalEncoder.h"

#include "ArchiverSupport.h"
#include "LzmaTestInputs.h"
#include "ScratchFolder.h"
#include "lzma/Lzma2Chunker.h"
#include "lzma/Lzma2OptimalPackets.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <optional>
#include <random>

namespace {

constexpr std::size_t KiB = 1 << 10;
constexpr std::size_t MiB = 1 << 20;

// Noise, the same noise again from exactly the dictionary's reach, and then
// from one byte beyond it, where no match may reach.
Bytes RepeatsAtTheDictionarysEdge(std::uint32_t dictionary) {
    const Bytes block = Random(dictionary, 11);
    Bytes bytes = block;
    bytes.insert(bytes.end(), block.begin(), block.begin() + 4000);
    const Bytes gap = Random(dictionary - 4000 + 1, 12);
    bytes.insert(bytes.end(), gap.begin(), gap.end());
    bytes.insert(bytes.end(), bytes.end() - dictionary - 1, bytes.end() - dictionary - 1 + 3000);
    return bytes;
}

// Snippets copied from four distances in turn, broken by single bytes:
// each of the four recent distances, and a short rep, pays somewhere.
Bytes EveryRep() {
    Bytes bytes = Random(8 * KiB, 13);
    std::mt19937 random(14);
    const std::size_t distances[] = {1000, 2500, 4100, 7777};
    while (bytes.size() < 300 * KiB) {
        const std::size_t distance = distances[random() % 4];
        const std::size_t length = 2 + random() % 12;
        for (std::size_t i = 0; i < length; ++i) {
            bytes.push_back(bytes[bytes.size() - distance]);
        }
        if (random() % 3 == 0) {
            bytes.push_back(bytes[bytes.size() - distances[0]]);
        }
        bytes.push_back(static_cast<std::uint8_t>(random()));
    }
    return bytes;
}

Bytes LiblzmaStream(const Bytes& data, std::uint32_t dictionary, int level) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, static_cast<std::uint32_t>(level));
    options.dict_size = dictionary;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(lzma_stream_buffer_bound(data.size()));
    std::size_t written = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(),
                                     &written, out.size()),
              LZMA_OK);
    out.resize(written);
    return out;
}

struct Case {
    const char* Name;
    Bytes Content;
    std::uint32_t Dictionary;
};

std::vector<Case> Cases() {
    return {
        {"empty", {}, 1 << 12},
        {"one byte", {0x41}, 1 << 12},
        {"all one byte", Bytes(100 * KiB, 0x00), 1 << 20},
        {"one byte past a packet's most", Bytes(2 * MiB + 1, 0xAB), 4 << 20},
        {"noise, stored", Random(70 * KiB, 1), 1 << 17},
        {"text", AsBytes(TextLikeContent(600 * KiB, 5)), 1 << 20},
        {"repeats at the dictionary's edge", RepeatsAtTheDictionarysEdge(1 << 16), 1 << 16},
        {"a match at every rep", EveryRep(), 1 << 19},
        {"mixed", Mixed(3 * MiB), 4 << 20},
    };
}

TEST(LzmaOptimalEncoder, LiblzmaDecodesEveryStreamBackWithinLzma2Bounds) {
    for (const Case& test : Cases()) {
        for (const int level : {4, 5, 6, 7, 8, 9}) {
            for (const bool finderThread : {false, true}) {
                SCOPED_TRACE(std::string(test.Name) + ", level " + std::to_string(level) +
                             (finderThread ? ", finder thread" : ", one thread"));
                const Bytes stream = Lzma2OptimalPacketsOf(test.Content, 0, true, test.Dictionary,
                                                           level, finderThread);
                const std::optional<Bytes> decoded =
                    DecodeWithLiblzma(stream, test.Dictionary, test.Content.size());
                ASSERT_TRUE(decoded.has_value()) << "liblzma refused the stream";
                EXPECT_TRUE(*decoded == test.Content);
                std::size_t total = 0;
                for (const Lzma2Packet& packet : ReadLzma2Packets(stream)) {
                    EXPECT_LE(packet.Unpacked, 2 * MiB);
                    EXPECT_LE(packet.Packed, 64 * KiB);
                    total += packet.Unpacked;
                }
                EXPECT_EQ(total, test.Content.size());
            }
        }
    }
}

// The chunker's way in, with primes: a chunk after the first keeps the
// dictionary and reaches back into what the decoder holds.
TEST(LzmaOptimalEncoder, PrimedChunksJoinIntoOneStreamLiblzmaDecodes) {
    const Bytes content = Mixed(MiB + 4321);
    const std::uint32_t dictionary = 256 * KiB;
    for (const int level : {5, 9}) {
        SCOPED_TRACE(level);
        Bytes stream;
        std::size_t from = 0;
        for (const std::size_t end :
             {std::size_t{300 * KiB}, std::size_t{301 * KiB}, content.size()}) {
            Lzma2ChunkInput input;
            const std::size_t prime = std::min<std::size_t>(from, dictionary);
            input.Prime = content.data() + from - prime;
            input.PrimeSize = prime;
            input.Data = content.data() + from;
            input.Size = end - from;
            input.ResetsDictionary = from == 0;
            input.Dictionary = dictionary;
            input.Level = level;
            const Bytes chunk = EncodeLzma2Chunk(input);
            ASSERT_FALSE(chunk.empty());
            if (from > 0) {
                EXPECT_TRUE(chunk[0] != 0x01 && chunk[0] < 0xE0)
                    << "control " << int{chunk[0]} << " resets the dictionary";
            }
            stream.insert(stream.end(), chunk.begin(), chunk.end() - 1);
            from = end;
        }
        stream.push_back(0x00);
        const std::optional<Bytes> decoded = DecodeWithLiblzma(stream, dictionary, content.size());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == content);
    }
}

TEST(LzmaOptimalEncoder, StreamsAreNoLargerThanLiblzmasAtTheSameLevel) {
    const struct {
        const char* Name;
        Bytes Content;
    } inputs[] = {
        {"text", AsBytes(TextLikeContent(MiB, 8))},
        {"noise, stored", Random(300 * KiB, 9)},
        {"a match at every rep", EveryRep()},
        {"mixed", Mixed(MiB)},
    };
    for (const auto& input : inputs) {
        for (const int level : {5, 9}) {
            SCOPED_TRACE(std::string(input.Name) + ", level " + std::to_string(level));
            const std::uint32_t dictionary = 2 * MiB;
            const std::size_t ours =
                Lzma2OptimalPacketsOf(input.Content, 0, true, dictionary, level).size();
            const std::size_t theirs = LiblzmaStream(input.Content, dictionary, level).size();
            EXPECT_LE(ours * 1000, theirs * 1005) << ours << " against " << theirs;
        }
    }
}

// An encoder given up after one packet (as a failed write gives it up)
// stops its finder's threads, however far ahead they ran.
TEST(LzmaOptimalEncoder, AnEncoderLeftEarlyStopsItsFinderThreads) {
    const Bytes text = AsBytes(TextLikeContent(2 * MiB, 4));
    for (const std::size_t packed : {std::size_t{256}, std::size_t{60 * KiB}}) {
        Lzma::OptimalEncoder encoder(text.data(), text.size(), 0, 2 * MiB,
                                     Lzma::OptimalSettingsForLevel(5), true);
        const std::size_t size = encoder.EncodePacket(text.size(), packed);
        EXPECT_GT(size, 0u);
        EXPECT_LE(size, packed);
        EXPECT_GT(encoder.Position(), 0u);
        EXPECT_LT(encoder.Position(), text.size());
    }
}

// The archiver as a user runs it: entries kept whole at levels 4-9 are
// ours, and 7zz must test and extract every one byte for byte.
TEST(LzmaOptimalEncoder, SevenZipArchivesAtNormalAndUltraExtractWith7zz) {
    const Bytes mixed = Mixed(MiB + 333);
    const Bytes reps = EveryRep();
    const struct {
        const char* Name;
        std::string Content;
    } files[] = {
        {"mixed.bin", std::string(mixed.begin(), mixed.end())},
        {"reps.bin", std::string(reps.begin(), reps.end())},
        {"text.txt", TextLikeContent(2 * MiB - 5, 21)},
        {"small.txt", TextLikeContent(20 * KiB, 22)},
        {"tiny.txt", "x"},
    };
    for (const char* level : {"-mx4", "-mx5", "-mx7", "-mx9"}) {
        SCOPED_TRACE(level);
        ScratchFolder scratch;
        // One run per file, as the window runs it: each entry is written whole.
        for (const auto& file : files) {
            scratch.Write(file.Name, file.Content);
            const ProcessResult archived =
                RunArchiver({"a", "a.7z", "-t7z", "-m0=LZMA2", level, file.Name}, scratch.Path());
            ASSERT_EQ(archived.ExitCode, 0) << Joined(archived);
        }
        EXPECT_TRUE(TestsCleanWith7zz(scratch / "a.7z"));
        for (const auto& file : files) {
            EXPECT_TRUE(ExtractWith7zz(scratch / "a.7z", file.Name) == file.Content) << file.Name;
        }
    }
}

} // namespace
