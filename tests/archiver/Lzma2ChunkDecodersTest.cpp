// LZMA2 chunks are decoded while they are written, each from the input
// before it, and the check after the header only reads the packed bytes
// back. The decoders are fed streams that liblzma's own encoder wrote, cut
// into chunks, and must take only those that decode, chunk by chunk, to the
// bytes read, as a decoder of the whole stream would; the archiver must
// still catch a packed byte that changes in the file after it was decoded.

#include "Lzma2ChunkDecoders.h"

#include "ArchiverSupport.h"
#include "Failure.h"
#include "Lzma2Encoder.h"
#include "ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <lzma.h>
#include <optional>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t KiB = 1 << 10;
// 4 MiB, as the property byte 22 announces it.
constexpr std::uint8_t DictionaryProperty = 22;

Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// liblzma's raw LZMA2 stream of data, starting from `prime` as what the
// decoder already holds (a dictionary reset when there is none), with its
// end marker.
Bytes LiblzmaChunk(const Bytes& prime, const Bytes& data) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 1);
    options.dict_size = 4 << 20;
    if (!prime.empty()) {
        options.preset_dict = prime.data();
        options.preset_dict_size = static_cast<std::uint32_t>(prime.size());
    }
    const lzma_filter chain[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(lzma_stream_buffer_bound(data.size()));
    std::size_t written = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(chain, nullptr, data.data(), data.size(), out.data(), &written,
                                     out.size()),
              LZMA_OK);
    out.resize(written);
    return out;
}

// liblzma's whole-stream decoder on the chunks joined as the writer joins
// them: each without its end marker, one marker at the end.
std::optional<Bytes> DecodeJoined(const std::vector<Bytes>& chunks) {
    Bytes stream;
    for (const Bytes& chunk : chunks) {
        stream.insert(stream.end(), chunk.begin(), chunk.end() - 1);
    }
    stream.push_back(0x00);
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 1);
    options.dict_size = 4 << 20;
    const lzma_filter chain[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(64 << 20);
    std::size_t in = 0;
    std::size_t produced = 0;
    if (lzma_raw_buffer_decode(chain, nullptr, stream.data(), &in, stream.size(), out.data(),
                               &produced, out.size()) != LZMA_OK) {
        return std::nullopt;
    }
    out.resize(produced);
    return out;
}

std::uint32_t ZlibCrc(const Bytes& bytes) {
    return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

struct ChunkFed {
    Bytes Read;
    Bytes Packets;
};

// The decoders' findings on the chunks, or the message they failed with.
struct Outcome {
    std::optional<Lzma2Decoded> Decoded;
    std::string Failure;
};

Outcome Feed(const std::vector<ChunkFed>& chunks, std::size_t primeSize, unsigned threads) {
    Outcome outcome;
    try {
        Lzma2ChunkDecoders decoders("a.7z", DictionaryProperty, primeSize, threads);
        for (const ChunkFed& chunk : chunks) {
            decoders.Read(chunk.Read, ZlibCrc(chunk.Read));
            decoders.Written(chunk.Packets);
        }
        outcome.Decoded = decoders.Finish();
    } catch (const ArchiveError& error) {
        outcome.Failure = error.what();
    }
    return outcome;
}

// Three chunks of text, the later ones primed with the last 64 KiB read.
std::vector<ChunkFed> SoundChunks() {
    std::vector<ChunkFed> chunks;
    Bytes before;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const Bytes data = BytesOf(TextLikeContent(300 * KiB, seed));
        const std::size_t prime = std::min<std::size_t>(before.size(), 64 * KiB);
        const Bytes primeBytes(before.end() - static_cast<std::ptrdiff_t>(prime), before.end());
        chunks.push_back({data, LiblzmaChunk(primeBytes, data)});
        before.insert(before.end(), data.begin(), data.end());
    }
    return chunks;
}

TEST(Lzma2ChunkDecoders, SoundChunksDecodeToTheBytesReadAndTheirPackedBytesAsWritten) {
    const std::vector<ChunkFed> chunks = SoundChunks();
    Bytes input;
    std::vector<Bytes> packets;
    for (const ChunkFed& chunk : chunks) {
        input.insert(input.end(), chunk.Read.begin(), chunk.Read.end());
        packets.push_back(chunk.Packets);
    }
    Bytes written;
    for (const Bytes& chunk : packets) {
        written.insert(written.end(), chunk.begin(), chunk.end() - 1);
    }
    written.push_back(0x00);
    // The stream is one that liblzma reads whole, so that what the decoders
    // take is what any reader takes.
    ASSERT_EQ(DecodeJoined(packets), std::optional<Bytes>(input));
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const Outcome outcome = Feed(chunks, 64 * KiB, threads);
        ASSERT_TRUE(outcome.Decoded) << outcome.Failure;
        EXPECT_EQ(outcome.Decoded->Size, input.size());
        EXPECT_EQ(outcome.Decoded->Crc, ZlibCrc(input));
        EXPECT_EQ(outcome.Decoded->PackSize, written.size());
        EXPECT_EQ(outcome.Decoded->PackedCrc, ZlibCrc(written));
    }
}

TEST(Lzma2ChunkDecoders, ChunksThatDoNotDecodeAsTheWholeStreamWouldFailTheCheck) {
    const std::vector<ChunkFed> sound = SoundChunks();
    struct Case {
        const char* Name;
        std::vector<ChunkFed> Chunks;
        const char* Said;
    };
    std::vector<Case> cases;
    {
        // Read one way, packed another: a stream that decodes cleanly to
        // other bytes, alone and among others.
        std::vector<ChunkFed> chunks = sound;
        chunks[1].Read[chunks[1].Read.size() / 2] ^= 0x01;
        cases.push_back({"a changed byte", chunks,
                         "chunk 1 of a new entry does not decode to the "
                         "bytes read for it"});
        std::vector<ChunkFed> alone = {sound[0]};
        alone[0].Read[100] ^= 0x20;
        cases.push_back({"a changed byte in a lone chunk", alone,
                         "chunk 0 of a new entry does "
                         "not decode to the bytes read"});
    }
    {
        std::vector<ChunkFed> chunks = sound;
        chunks[2].Packets[chunks[2].Packets.size() / 2] ^= 0x40;
        cases.push_back({"a damaged packet", chunks, "chunk 2 of a new entry"});
    }
    {
        // Noise, text, then the noise again: packed with all that came
        // before as its prime, the third chunk reaches further back than
        // the 64 KiB a chunk is given, as nothing nearer repeats it.
        const Bytes noise = BytesOf(Noise(200 * KiB, 7));
        const Bytes text = sound[1].Read;
        Bytes before = noise;
        before.insert(before.end(), text.begin(), text.end());
        const Bytes nearPrime(noise.end() - static_cast<std::ptrdiff_t>(64 * KiB), noise.end());
        std::vector<ChunkFed> chunks = {{noise, LiblzmaChunk({}, noise)},
                                        {text, LiblzmaChunk(nearPrime, text)},
                                        {noise, LiblzmaChunk(before, noise)}};
        // The whole stream's decoder holds all of it, and reads it.
        Bytes all = before;
        all.insert(all.end(), noise.begin(), noise.end());
        ASSERT_EQ(DecodeJoined({chunks[0].Packets, chunks[1].Packets, chunks[2].Packets}),
                  std::optional<Bytes>(all));
        cases.push_back({"a chunk that reaches past its prime", chunks, "chunk 2 of a new entry"});
    }
    {
        const Bytes first = sound[0].Read;
        cases.push_back({"a first chunk that keeps a dictionary",
                         {{first, LiblzmaChunk(BytesOf("a dictionary nobody has"), first)}},
                         "starts the stream without a dictionary reset"});
    }
    {
        // One stream of liblzma's cut after its first packet: the second
        // packet goes on with the state of the first, so no decoder can
        // start there, however well the whole stream reads.
        Bytes whole = sound[0].Read;
        for (const ChunkFed& chunk : sound) {
            whole.insert(whole.end(), chunk.Read.begin(), chunk.Read.end());
        }
        const Bytes stream = LiblzmaChunk({}, whole);
        ASSERT_GE(stream[0], 0xE0);
        const std::size_t unpacked =
            (std::size_t{stream[0] & 0x1Fu} << 16) + (std::size_t{stream[1]} << 8 | stream[2]) + 1;
        const std::size_t packed = (std::size_t{stream[3]} << 8 | stream[4]) + 1;
        const std::size_t cut = 6 + packed;
        ASSERT_LT(cut, stream.size() - 1);
        ASSERT_LT(stream[cut], 0xA0);
        Bytes firstPackets(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        firstPackets.push_back(0x00);
        const Bytes rest(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end());
        ASSERT_TRUE(DecodeJoined({firstPackets, rest}));
        cases.push_back(
            {"a chunk that starts within the coder's state",
             {{Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(unpacked)),
               firstPackets},
              {Bytes(whole.begin() + static_cast<std::ptrdiff_t>(unpacked), whole.end()), rest}},
             "chunk 1 of a new entry starts where the coder's state carries over"});
    }
    {
        std::vector<ChunkFed> chunks = sound;
        chunks[1].Read.push_back('x');
        cases.push_back({"a chunk that holds fewer bytes than were read", chunks,
                         "chunk 1 of a new entry does not hold as many bytes as were read"});
    }
    {
        std::vector<ChunkFed> chunks = sound;
        chunks[0].Packets.push_back(0x00);
        cases.push_back({"packets past the end marker", chunks,
                         "chunk 0 of a new entry ends before its last packet"});
    }
    for (const Case& c : cases) {
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.Name) + ", threads " + std::to_string(threads));
            const Outcome outcome = Feed(c.Chunks, 64 * KiB, threads);
            EXPECT_FALSE(outcome.Decoded);
            EXPECT_NE(outcome.Failure.find("a.7z: the new archive failed its check: LZMA2 "),
                      std::string::npos)
                << outcome.Failure;
            EXPECT_NE(outcome.Failure.find(c.Said), std::string::npos) << outcome.Failure;
        }
    }
}

// A byte of the packed stream changed in the file after its chunk was
// decoded (the damaging archiver flips the archive's middle byte before the
// check) is found by the check's reading of the packed bytes back, at
// every level whose chunks are decoded while written.
TEST(Lzma2ChunkDecoders, APackedByteChangedAfterItWasDecodedFailsTheCheck) {
    if (TestingWindowsArchiver()) {
        GTEST_SKIP() << "the damaging archiver is built for Linux only";
    }
    const std::string content = TextLikeContent(3 << 20, 21) + Noise(300 << 10, 4);
    for (const char* level : {"-mx1", "-mx2", "-mx3"}) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(level) + (existing ? ", existing" : ""));
            ScratchFolder scratch;
            scratch.Write("old.txt", "small");
            scratch.Write("a.txt", content);
            if (existing) {
                ASSERT_EQ(
                    RunArchiver({"a", "a", "-t7z", "-m0=LZMA2", level, "old.txt"}, scratch.Path())
                        .ExitCode,
                    0);
            }
            const std::string archive = scratch / "a.7z";
            const std::string before = existing ? ReadFile(archive) : "";
            const ProcessResult run = RunCollecting(
                {DAMAGING_ARCHIVER_PATH, "a", "a", "-t7z", "-m0=LZMA2", level, "a.txt"}, {},
                scratch.Path());
            EXPECT_EQ(run.ExitCode, 2) << Joined(run);
            EXPECT_NE(run.Errors.find("a.7z: the new archive failed its check: a new entry's "
                                      "packed bytes are not those written"),
                      std::string::npos)
                << run.Errors;
            EXPECT_EQ(fs::exists(archive), existing);
            if (existing) {
                EXPECT_TRUE(ReadFile(archive) == before);
            }
            EXPECT_TRUE(TemporaryFilesIn(scratch.Path()).empty());
        }
    }
}

} // namespace
