// LZMA2 written in primed chunks must be one valid stream: each chunk after
// the first starts without a dictionary reset unless its plan asked for one,
// a stored chunk in the middle keeps the dictionary, and a decoder holding
// only the announced dictionary reads every byte back. The stream is decoded
// by Python's lzma module, which shares no code with the writer, with the
// workers chosen through the budget.

#include "ArchiverSupport.h"
#include "Lzma2Encoder.h"
#include "OutputFile.h"
#include "ScratchFolder.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t KiB = 1 << 10;
constexpr std::size_t MiB = 1 << 20;

class StringSource final : public ByteSource {
public:
    explicit StringSource(const std::string& content) : Content(content) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t count = std::min(size, Content.size() - At);
        Content.copy(buffer, count, At);
        At += count;
        return count;
    }

private:
    const std::string& Content;
    std::size_t At = 0;
};

std::uint64_t Announced(std::uint32_t dictionary) {
    const std::uint8_t property = Lzma2DictionaryProperty(dictionary);
    return std::uint64_t{2u | (property & 1u)} << (property / 2 + 11);
}

// Writes the content as the plan's LZMA2 stream into a file; returns its path.
std::string Encode(const ScratchFolder& scratch, const std::string& content,
                   const Lzma2Plan& plan) {
    const std::string path = scratch / "stream.lzma2";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    {
        OutputFile out(fd, path);
        StringSource source(content);
        const PackedStream packed = WriteLzma2(source, out, plan);
        out.Flush();
        EXPECT_EQ(packed.UnpackSize, content.size());
    }
    close(fd);
    return path;
}

// Python's lzma decoding the raw stream with no more dictionary than the
// header would announce; empty on failure.
std::string DecodeWithPython(const ScratchFolder& scratch, const std::string& stream,
                             std::uint64_t dictionary) {
    const std::string decoded = scratch / "decoded";
    const ProcessResult run =
        RunCollecting({"python3", "-c",
                       "import lzma, sys\n"
                       "data = open(sys.argv[1], 'rb').read()\n"
                       "out = lzma.decompress(data, format=lzma.FORMAT_RAW,\n"
                       "    filters=[{'id': lzma.FILTER_LZMA2, 'dict_size': int(sys.argv[2])}])\n"
                       "open(sys.argv[3], 'wb').write(out)\n",
                       stream, std::to_string(dictionary), decoded});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    return run.ExitCode == 0 ? ReadFile(decoded) : std::string();
}

// The first control byte of each LZMA2 packet, by the offset of its first
// unpacked byte; fails the test on a malformed stream.
std::map<std::uint64_t, std::uint8_t> PacketStarts(const std::string& stream) {
    std::map<std::uint64_t, std::uint8_t> starts;
    std::uint64_t unpacked = 0;
    std::size_t at = 0;
    const auto byte = [&](std::size_t offset) {
        return static_cast<std::uint8_t>(stream.at(at + offset));
    };
    while (at < stream.size()) {
        const std::uint8_t control = byte(0);
        if (control == 0x00) {
            EXPECT_EQ(at + 1, stream.size()) << "bytes after the end marker";
            return starts;
        }
        starts[unpacked] = control;
        if (control == 0x01 || control == 0x02) {
            const std::size_t size = (std::size_t{byte(1)} << 8 | byte(2)) + 1;
            unpacked += size;
            at += 3 + size;
        } else if (control >= 0x80) {
            unpacked +=
                (std::size_t{control & 0x1Fu} << 16 | std::size_t{byte(1)} << 8 | byte(2)) + 1;
            const std::size_t packed = (std::size_t{byte(3)} << 8 | byte(4)) + 1;
            at += 5 + (control >= 0xC0 ? 1 : 0) + packed;
        } else {
            ADD_FAILURE() << "control byte " << int{control} << " at " << at;
            return starts;
        }
    }
    ADD_FAILURE() << "no end marker";
    return starts;
}

bool ResetsDictionary(std::uint8_t control) {
    return control == 0x01 || control >= 0xE0;
}

void ExpectOneValidStream(const std::string& content, const Lzma2Plan& plan) {
    ScratchFolder scratch;
    const std::string stream = Encode(scratch, content, plan);
    const std::string bytes = ReadFile(stream);
    const auto starts = PacketStarts(bytes);
    ASSERT_FALSE(starts.empty());
    EXPECT_TRUE(ResetsDictionary(starts.begin()->second)) << "the stream starts with a reset";
    for (const auto& [offset, control] : starts) {
        if (offset == 0) {
            continue;
        }
        const bool chunkStart = offset % plan.ChunkSize == 0;
        const std::uint64_t index = offset / plan.ChunkSize;
        SCOPED_TRACE("packet at " + std::to_string(offset) + ", control " +
                     std::to_string(control));
        // Inside a chunk liblzma never resets; a chunk starts with a reset
        // exactly where the plan has one.
        const bool planned =
            chunkStart &&
            (plan.Prime == 0 || (plan.ResetEveryChunks > 0 && index % plan.ResetEveryChunks == 0));
        EXPECT_EQ(ResetsDictionary(control), planned);
    }
    for (std::uint64_t offset = plan.ChunkSize; offset < content.size(); offset += plan.ChunkSize) {
        EXPECT_EQ(starts.count(offset), 1u) << "a chunk starts a packet at " << offset;
    }
    const std::string decoded = DecodeWithPython(scratch, stream, Announced(plan.Dictionary));
    EXPECT_EQ(decoded.size(), content.size());
    EXPECT_TRUE(decoded == content);
}

TEST(PrimedChunks, JoinIntoOneStreamThatAnotherDecoderReadsWhole) {
    const std::size_t chunk = 256 * KiB;
    const std::string text = TextLikeContent(6 * chunk, 21);
    struct Case {
        const char* Note;
        std::string Content;
        std::size_t Prime;
        unsigned ResetEvery;
    };
    const Case cases[] = {
        {"one chunk", text.substr(0, chunk), 512 * KiB, 0},
        {"one chunk and a byte", text.substr(0, chunk + 1), 512 * KiB, 0},
        {"many chunks, primed by less than a chunk", text.substr(0, 5 * chunk + 1000), 64 * KiB, 0},
        {"many chunks, each primed by the four before", text, 4 * chunk, 0},
        // The third chunk is primed from the first two, across the stored one:
        // a dictionary reset there would lose what it refers to.
        {"a stored chunk, then primed ones reaching back past it",
         text.substr(0, 2 * chunk) + Noise(chunk, 22) + text.substr(0, 2 * chunk), 3 * chunk, 0},
        {"a stored chunk first", Noise(chunk, 23) + text.substr(0, 2 * chunk), 2 * chunk, 0},
        {"unprimed chunks", text.substr(0, 3 * chunk + 5), 0, 0},
        {"unprimed chunks, one stored", text.substr(0, chunk) + Noise(chunk, 24) + text, 0, 0},
        // A chunk after a reset may not be primed with what came before it,
        // which a decoder starting at the reset never sees.
        {"a reset every two chunks, primes reaching back past it", text, 4 * chunk, 2},
        // The fourth chunk repeats the first's noise: only a prime cut at the
        // reset keeps the encoder from referring to it.
        {"a reset every two chunks, a repeat from before the reset",
         text.substr(0, chunk / 2) + Noise(chunk / 2, 26) + text.substr(0, chunk / 2) +
             Noise(chunk / 2, 27) + text.substr(0, chunk / 2) + Noise(chunk / 2, 28) +
             text.substr(chunk, chunk / 2) + Noise(chunk / 2, 26),
         4 * chunk, 2},
        {"a reset every three chunks, a stored chunk resetting",
         text.substr(0, 3 * chunk) + Noise(chunk, 25) + text.substr(0, 3 * chunk), chunk, 3},
        {"a reset at every chunk of a primed plan", text.substr(0, 4 * chunk), chunk, 1},
    };
    for (const unsigned workers : {1u, 2u, 15u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Note) + ", " + std::to_string(workers) + " workers");
            Lzma2Plan plan;
            plan.Preset = 1;
            plan.ChunkSize = chunk;
            plan.Prime = c.Prime;
            plan.Dictionary = static_cast<std::uint32_t>(c.Prime + chunk);
            plan.Workers = workers;
            plan.ResetEveryChunks = c.ResetEvery;
            ExpectOneValidStream(c.Content, plan);
        }
    }
}

// What the planner picks for each level, on one, two and fifteen workers.
TEST(PrimedChunks, EveryLevelsPlanReadsBack) {
    const std::string content =
        TextLikeContent(1 * MiB, 31) + Noise(256 * KiB, 32) + TextLikeContent(1 * MiB, 31);
    for (int level = 1; level <= 9; ++level) {
        for (const unsigned workers : {1u, 2u, 15u}) {
            const Lzma2Plan plan =
                PlanLzma2(level, content.size(), {workers, std::uint64_t{4} << 30});
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(workers) +
                         " workers: chunk " + std::to_string(plan.ChunkSize) + ", prime " +
                         std::to_string(plan.Prime));
            // Both ways the writer may cut the entry, each on its own, with
            // the resets its head chooses.
            Lzma2Plan cut = PlanResetsForHead(
                plan, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
            cut.WholeChunkSize = 0;
            ExpectOneValidStream(content, cut);
            if (plan.WholeChunkSize > 0) {
                SCOPED_TRACE("cut as one worker would");
                Lzma2Plan whole = cut;
                whole.Workers = 1;
                whole.ChunkSize = plan.WholeChunkSize;
                whole.Prime = plan.WholePrime;
                whole.EncoderDictionary = 0;
                ExpectOneValidStream(content, whole);
            }
        }
    }
}

} // namespace

// A decoder that splits an LZMA2 stream can start only at a dictionary reset:
// a Fastest archive of many megabytes has them, and on any number of cores.
TEST(PrimedChunks, AFastestArchiveResetsItsDictionaryAlongTheWayAndReadsBack) {
    ScratchFolder scratch;
    const std::string content =
        TextLikeContent(20 * MiB, 41) + Noise(1 * MiB, 42) + TextLikeContent(19 * MiB, 43);
    scratch.Write("data.txt", content);
    const ProcessResult run =
        RunArchiver({"a", "out", "-t7z", "-m0=LZMA2", "-mx1", "data.txt"}, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);
    const std::string archive = scratch / "out.7z";
    const SevenZipListing listing = ListWith7zz(archive);
    ASSERT_EQ(listing.Entries.size(), 1u);
    const std::size_t packed = std::stoull(listing.Entries[0].at("Packed Size"));
    // One folder: its packed stream follows the 32-byte signature header.
    const std::string stream = ReadFile(archive).substr(32, packed);
    std::vector<std::uint64_t> resets;
    for (const auto& [offset, control] : PacketStarts(stream)) {
        if (ResetsDictionary(control)) {
            resets.push_back(offset);
        }
    }
    ASSERT_FALSE(resets.empty());
    EXPECT_EQ(resets.front(), 0u);
    resets.push_back(content.size());
    EXPECT_GE(resets.size(), 4u) << "the stream is cut at least three times";
    for (std::size_t i = 1; i < resets.size(); ++i) {
        EXPECT_LE(resets[i] - resets[i - 1], 16 * MiB) << "after the reset at " << resets[i - 1];
    }
    const std::string extracted = ExtractWith7zz(archive, "data.txt");
    EXPECT_EQ(extracted.size(), content.size());
    EXPECT_TRUE(extracted == content);
}

// Chunks primed with only a share of what the level's dictionary reaches
// lose whatever repeats from further back; such an entry must stay within a
// percent of one unbroken stream at the level's dictionary, here 7zz's.
TEST(PrimedChunks, RepeatsFromFarBackKeepTheSizeOfOneStream) {
    ScratchFolder scratch;
    // Forty blocks of a megabyte of noise; from the eleventh on, each
    // repeats the block 10, 20 or 30 MiB before it.
    std::vector<unsigned> source(40);
    std::string content;
    for (unsigned i = 0; i < source.size(); ++i) {
        unsigned distance = 10 * (1 + i % 3);
        if (distance > i) {
            distance = 10;
        }
        source[i] = i < 10 ? i : source[i - distance];
        content += Noise(1 * MiB, source[i] + 50);
    }
    scratch.Write("data.bin", content);
    const ProcessResult ours =
        RunArchiver({"a", "ours", "-t7z", "-m0=LZMA2", "-mx5", "data.bin"}, scratch.Path());
    ASSERT_EQ(ours.ExitCode, 0) << Joined(ours);
    const ProcessResult theirs = RunCollecting(
        {"7zz", "a", "-t7z", "-m0=LZMA2", "-mx5", scratch / "theirs.7z", scratch / "data.bin"});
    ASSERT_EQ(theirs.ExitCode, 0) << theirs.Output << theirs.Errors;
    const double size = static_cast<double>(ReadFile(scratch / "ours.7z").size());
    const double reference = static_cast<double>(ReadFile(scratch / "theirs.7z").size());
    EXPECT_LE(size, 1.01 * reference) << size / reference;
    const std::string extracted = ExtractWith7zz(scratch / "ours.7z", "data.bin");
    EXPECT_EQ(extracted.size(), content.size());
    EXPECT_TRUE(extracted == content);
}
