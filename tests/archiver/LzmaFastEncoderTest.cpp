// Our own fast LZMA2 encoder, chunk by chunk: whatever the input, prime and
// cut, liblzma's raw decoder must read the joined chunks back byte for byte,
// and every packet must keep within LZMA2's bounds. A 7z written at the
// fast levels must extract with Debian's 7zz.

#include "lzma/LzmaFastEncoder.h"

#include "ArchiverSupport.h"
#include "LzmaTestInputs.h"
#include "ScratchFolder.h"
#include "lzma/Lzma2Chunker.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t KiB = 1 << 10;
constexpr std::size_t MiB = 1 << 20;

Bytes Repeated(std::size_t size, std::uint8_t byte) {
    return Bytes(size, byte);
}

// The whole stream of the given chunks, joined as the 7z writer joins them:
// each one primed with up to a dictionary of what came before it.
Bytes EncodeInChunks(const Bytes& content, const std::vector<std::size_t>& cuts,
                     std::uint32_t dictionary, int level) {
    Bytes stream;
    std::size_t from = 0;
    // The cuts must ascend and stay within the content, since a chunk's size is the unsigned
    // difference of its end and its start. Adding the content's size as the last end closes the
    // final chunk, and gives empty content one chunk of size zero.
    std::vector<std::size_t> ends = cuts;
    ends.push_back(content.size());
    for (const std::size_t end : ends) {
        Lzma2ChunkInput input;
        // The prime is cut to what a decoder with this dictionary still holds. With a dictionary
        // of 4096, a chunk starting at 4099 is primed with the 4096 bytes from offset 3, while one
        // starting at 1 gets the single byte before it.
        const std::size_t prime = std::min<std::size_t>(from, dictionary);
        input.Prime = content.data() + from - prime;
        input.PrimeSize = prime;
        input.Data = content.data() + from;
        input.Size = end - from;
        // A chunk at offset 0 has nothing before it and opens the stream with a reset. Later
        // chunks must not reset, because their matches may reach into the prime.
        input.ResetsDictionary = from == 0;
        input.Dictionary = dictionary;
        input.Level = level;
        const Bytes chunk = EncodeLzma2Chunk(input);
        EXPECT_FALSE(chunk.empty());
        EXPECT_EQ(chunk.back(), 0x00) << "each chunk ends with the end marker";
        // The marker is dropped from each chunk, for a decoder stops at the first one it meets. A
        // single marker is put back after the last chunk.
        stream.insert(stream.end(), chunk.begin(), chunk.end() - 1);
        from = end;
    }
    stream.push_back(0x00);
    return stream;
}

// Cuts hold ascending offsets into Content. An empty list encodes the content as one chunk without
// a prime.
struct Case {
    const char* Name;
    Bytes Content;
    std::vector<std::size_t> Cuts; // where primed chunks start
};

// Noise, then a run, then three bytes of the noise again with another byte
// after them: literals cost nearly all their bits there, so a three-byte
// match would pay, but it lies further back than a small dictionary
// reaches. The run leaves the finder's slot for those bytes as it was.
Bytes NoiseWithAFarRepeat() {
    Bytes bytes = Random(40000, 8);
    const Bytes repeated = {0x11, 0x22, 0x33};
    // The first copy goes in before the last four bytes of noise, so it starts at offset 39996 and
    // other noise still follows it.
    bytes.insert(bytes.end() - 4, repeated.begin(), repeated.end());
    bytes.insert(bytes.end(), 10000, 0x00);
    // This copy starts at offset 50003, which is 10007 bytes after the first. That is out of reach
    // for the 4096-byte dictionary the cases are run with, but well within the one of 256 KiB.
    bytes.insert(bytes.end(), repeated.begin(), repeated.end());
    bytes.push_back(static_cast<std::uint8_t>(bytes[bytes.size() - 10008] ^ 0xFF));
    const Bytes tail = Random(2000, 9);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

std::vector<Case> Cases() {
    // The text is used both whole and cut. The cuts at 4099 and 262147 each lie three bytes past
    // one of the two dictionary sizes tested, so the prime there is limited by the dictionary, and
    // the cut at 262150 leaves a chunk of only three bytes.
    const Bytes text = AsBytes(TextLikeContent(600 * KiB, 5));
    // An LZMA2 packet unpacks to at most 2 MiB, so the run of 2097153 bytes needs a second packet
    // for its last byte. The smallest cases cover a stream with no packets at all and a chunk of
    // one byte with a prime of one byte.
    return {
        {"empty", {}, {}},
        {"one byte", {0x41}, {}},
        {"one byte after a prime", {0x41, 0x41}, {1}},
        {"all one byte", Repeated(100 * KiB, 0x00), {}},
        {"one byte past a packet's most", Repeated(2 * MiB + 1, 0xAB), {}},
        {"noise, stored", Random(70 * KiB, 1), {}},
        {"noise after a prime of noise", Random(200 * KiB, 2), {70 * KiB}},
        {"noise repeating three bytes from far back", NoiseWithAFarRepeat(), {}},
        {"text", text, {}},
        {"text cut at odd places", text, {1, 4099, 262147, 262150, 599 * KiB}},
        {"mixed", Mixed(3 * MiB), {}},
        {"mixed cut", Mixed(3 * MiB), {MiB + 3, 2 * MiB + 1}},
    };
}

TEST(LzmaFastEncoder, LiblzmaDecodesEveryChunkBackWithinLzma2Bounds) {
    for (const Case& test : Cases()) {
        for (const int level : {1, 2, 3}) {
            for (const std::uint32_t dictionary :
                 {std::uint32_t{1} << 12, std::uint32_t{256 * KiB}}) {
                SCOPED_TRACE(std::string(test.Name) + ", level " + std::to_string(level) +
                             ", dictionary " + std::to_string(dictionary));
                const Bytes stream = EncodeInChunks(test.Content, test.Cuts, dictionary, level);
                // The decoder gets the same dictionary size as the encoder, so a match reaching
                // further back than that is refused here instead of passing unnoticed.
                const std::optional<Bytes> decoded =
                    DecodeWithLiblzma(stream, dictionary, test.Content.size());
                ASSERT_TRUE(decoded.has_value()) << "liblzma refused the stream";
                EXPECT_EQ(decoded->size(), test.Content.size());
                EXPECT_TRUE(*decoded == test.Content);
                const std::vector<Lzma2Packet> packets = ReadLzma2Packets(stream);
                std::size_t total = 0;
                for (const Lzma2Packet& packet : packets) {
                    // The packet header stores the unpacked size less one in 21 bits and the
                    // packed size less one in 16 bits, which gives the limits of 2 MiB and 64 KiB.
                    EXPECT_LE(packet.Unpacked, 2 * MiB);
                    EXPECT_LE(packet.Packed, 64 * KiB);
                    total += packet.Unpacked;
                }
                EXPECT_EQ(total, test.Content.size());
                // Empty content leaves only the end marker, so there is no first packet to look
                // at.
                if (!packets.empty()) {
                    const std::uint8_t first = packets.front().Control;
                    EXPECT_TRUE(first == 0x01 || first >= 0xE0) << "the stream starts with a reset";
                }
            }
        }
    }
}

TEST(LzmaFastEncoder, ChunksAfterTheFirstKeepTheDictionaryAndStartFromAStateReset) {
    const Bytes text = AsBytes(TextLikeContent(300 * KiB, 9));
    // The chunk is encoded alone, with the 100 KiB before it as prime, so its control bytes can be
    // read without those of a first chunk.
    Lzma2ChunkInput input;
    input.Prime = text.data();
    input.PrimeSize = 100 * KiB;
    input.Data = text.data() + 100 * KiB;
    input.Size = text.size() - 100 * KiB;
    input.ResetsDictionary = false;
    const std::vector<Lzma2Packet> packets = ReadLzma2Packets(EncodeLzma2Chunk(input));
    ASSERT_FALSE(packets.empty());
    for (const Lzma2Packet& packet : packets) {
        EXPECT_TRUE(packet.Control != 0x01 && packet.Control < 0xE0)
            << "control " << int{packet.Control} << " resets the dictionary";
    }
    // Control bytes from 0xA0 up reset the coder's state. Together with the loop above, this
    // leaves 0xA0 to 0xDF for the first packet, which also rules out a stored one.
    EXPECT_GE(packets.front().Control, 0xA0) << "the chunk's coder starts afresh";
}

TEST(LzmaFastEncoder, SizesShowWhatEachInputIs) {
    struct SizeCase {
        const char* Name;
        Bytes Content;
        std::size_t Most;
        std::size_t Least;
    };
    // A stored packet holds at most 64 KiB, so these 71680 bytes take two, of 65536 and 6144
    // bytes. Two headers of three bytes and the marker add 7, making 71687 in all. Equal upper and
    // lower bounds demand exactly that size.
    const Bytes noise = Random(70 * KiB, 4);
    const Bytes text = AsBytes(TextLikeContent(256 * KiB, 4));
    const SizeCase cases[] = {
        // Two stored packets, their headers and the end marker.
        {"noise is stored", noise, noise.size() + 7, noise.size() + 7},
        {"a run packs into a few bytes per packet", Repeated(2 * MiB + 1, 7), 400, 10},
        {"text packs", text, text.size() / 2, 1000},
    };
    for (const SizeCase& test : cases) {
        SCOPED_TRACE(test.Name);
        Lzma2ChunkInput input;
        input.Data = test.Content.data();
        input.Size = test.Content.size();
        const std::size_t size = EncodeLzma2Chunk(input).size();
        EXPECT_LE(size, test.Most);
        EXPECT_GE(size, test.Least);
    }
}

TEST(LzmaFastEncoder, AChunkReachesBackIntoItsPrime) {
    const Bytes noise = Random(100 * KiB, 6);
    Bytes twice = noise;
    twice.insert(twice.end(), noise.begin(), noise.end());
    Lzma2ChunkInput input;
    input.Prime = twice.data();
    input.PrimeSize = noise.size();
    input.Data = twice.data() + noise.size();
    input.Size = noise.size();
    input.ResetsDictionary = false;
    const Bytes stream = EncodeLzma2Chunk(input);
    // Noise alone does not shrink, so 100 KiB can only fall below 2 KiB through matches that reach
    // 100 KiB back into the prime.
    EXPECT_LT(stream.size(), 2 * KiB) << "the noise repeats its prime";
    Bytes whole = EncodeInChunks(noise, {}, 256 * KiB, 1);
    // The first half's marker must go before the second chunk is joined on. That chunk brings its
    // own marker, which ends the whole stream.
    whole.pop_back();
    whole.insert(whole.end(), stream.begin(), stream.end());
    const std::optional<Bytes> decoded = DecodeWithLiblzma(whole, 256 * KiB, twice.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == twice);
}

TEST(LzmaFastEncoder, AChunkThatResetsTheDictionaryTakesNoPrime) {
    const Bytes text = AsBytes("some bytes before");
    Lzma2ChunkInput input;
    input.Prime = text.data();
    input.PrimeSize = text.size();
    input.Data = text.data();
    input.Size = text.size();
    // A decoder forgets everything earlier at a dictionary reset, so matches into a prime would
    // point at bytes it no longer has. The encoder has to reject the combination.
    input.ResetsDictionary = true;
    EXPECT_THROW(EncodeLzma2Chunk(input), std::logic_error);
}

TEST(LzmaFastEncoder, ADictionaryBeyondWhatPositionsHoldIsRefused) {
    const Bytes text = AsBytes("a few bytes");
    Lzma2ChunkInput input;
    input.Data = text.data();
    input.Size = text.size();
    // Only the dictionary size differs between the two calls. With a few bytes of content, 2 GiB
    // is refused on the requested size alone, while 16 MiB is accepted and must decode.
    input.Dictionary = std::uint32_t{1} << 31;
    EXPECT_THROW(EncodeLzma2Chunk(input), std::length_error);
    input.Dictionary = std::uint32_t{1} << 24;
    // An empty optional never equals the text, so a stream that liblzma refuses fails this
    // comparison too.
    EXPECT_EQ(DecodeWithLiblzma(EncodeLzma2Chunk(input), input.Dictionary, text.size()), text);
}

} // namespace

namespace {

// The archiver as a user runs it at the levels our encoder serves, on
// every kind of content: 7zz must extract each entry byte for byte.
// Lines of words drawn at random from a vocabulary of random letters too
// large for a fast dictionary to hold: packed, nearly as dense as noise.
Bytes WordsOfALargeVocabulary(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    // Words have 2 to 10 letters, about 6 on average, so the vocabulary comes to some 2.4 million
    // letters. A 256 KiB dictionary holds roughly 37000 words with their separators, less than a
    // tenth of it, and most words drawn have no recent copy to match.
    std::vector<std::string> words(400000);
    for (std::string& word : words) {
        for (std::size_t i = 0, length = 2 + random() % 9; i < length; ++i) {
            word += static_cast<char>('a' + random() % 26);
        }
    }
    std::string text;
    while (text.size() < size) {
        for (std::size_t i = 0, count = 4 + random() % 11; i < count; ++i) {
            text += words[random() % words.size()];
            text += i + 1 < count ? ' ' : '\n';
        }
    }
    // The loop stops after a whole line and usually overshoots, so the text is cut to the exact
    // size, perhaps in the middle of a word.
    text.resize(size);
    return AsBytes(text);
}

// Rows of ids, dates and amounts.
Bytes TableOfNumbers(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string rows;
    // The ids count up by one, so neighbouring rows share most of their leading digits and the
    // year, while the amounts stay random.
    for (unsigned id = 1; rows.size() < size; ++id) {
        rows += std::to_string(id) + ",2026-" + std::to_string(1 + random() % 12) + "-" +
                std::to_string(1 + random() % 28) + "," + std::to_string(random() % 100000) + "." +
                std::to_string(random() % 100) + "\n";
    }
    rows.resize(size);
    return AsBytes(rows);
}

// The packets' bytes, all of them, as the encoder codes the content from a reset.
Bytes AllPackets(const Bytes& content, Lzma::FastSettings settings) {
    Lzma::FastEncoder encoder(content.data(), content.size(), 0, 256 << 10, settings);
    Bytes packets;
    // The loop relies on every call moving Position forward. Each packet is copied out before the
    // next call, and no end marker is added, as the result is compared and not decoded.
    while (encoder.Position() < content.size()) {
        const std::size_t size = encoder.EncodePacket(content.size(), 1 << 16);
        packets.insert(packets.end(), encoder.Packet(), encoder.Packet() + size);
    }
    return packets;
}

TEST(LzmaFastEncoder, OnlyPacketsNearlyAsDenseAsNoiseSearchTheNewestLinkAlone) {
    const struct {
        const char* Name;
        Bytes Content;
        bool Shallow;
    } cases[] = {
        {"text of a small vocabulary", AsBytes(TextLikeContent(1 * MiB, 8)), false},
        {"a table of numbers", TableOfNumbers(1 * MiB, 10), false},
        {"words of a large vocabulary", WordsOfALargeVocabulary(1 * MiB, 9), true},
    };
    for (const int level : {1, 2, 3}) {
        for (const auto& test : cases) {
            SCOPED_TRACE(std::string(test.Name) + " at level " + std::to_string(level));
            Lzma::FastSettings whole = Lzma::FastSettingsForLevel(level);
            // This run is the yardstick: the same level's settings with the shortcut switched off,
            // so any difference in the output comes from that one setting.
            whole.ShallowWhereDense = false;
            const Bytes walked = AllPackets(test.Content, whole);
            const Bytes chosen = AllPackets(test.Content, Lzma::FastSettingsForLevel(level));
            if (!test.Shallow) {
                // Identical bytes show that the shortcut never changed a choice on content that
                // packs well.
                EXPECT_TRUE(chosen == walked) << "the whole chain is walked";
                continue;
            }
            EXPECT_FALSE(chosen == walked) << "the newest link alone is searched";
            // What the shorter search may cost.
            EXPECT_LE(chosen.size(), walked.size() + walked.size() / 50);
        }
    }
}

TEST(LzmaFastEncoder, SevenZipArchivesAtTheFastLevelsExtractWith7zz) {
    const Bytes mixed = Mixed(5 * MiB + 333);
    const Bytes run = Repeated(2 * MiB + 1, 0x20);
    const struct {
        const char* Name;
        std::string Content;
    } files[] = {
        {"mixed.bin", std::string(mixed.begin(), mixed.end())},
        {"run.txt", std::string(run.begin(), run.end())},
        {"text.txt", TextLikeContent(3 * MiB + 7, 21)},
        {"tiny.txt", "x"},
    };
    for (const char* level : {"-mx1", "-mx2", "-mx3"}) {
        SCOPED_TRACE(level);
        // A fresh folder for each level means the archiver creates a.7z anew and does not update
        // the previous level's archive.
        ScratchFolder scratch;
        std::vector<std::string> words = {"a", "a.7z", "-t7z", "-m0=LZMA2", level};
        for (const auto& file : files) {
            scratch.Write(file.Name, file.Content);
            // All four files go into one run, named relative to the scratch folder the archiver is
            // started in.
            words.push_back(file.Name);
        }
        const ProcessResult archived = RunArchiver(words, scratch.Path());
        ASSERT_EQ(archived.ExitCode, 0) << Joined(archived);
        EXPECT_TRUE(TestsCleanWith7zz(scratch / "a.7z"));
        for (const auto& file : files) {
            EXPECT_TRUE(ExtractWith7zz(scratch / "a.7z", file.Name) == file.Content) << file.Name;
        }
    }
}

} // namespace
