// PPMd of our own: the order and model memory each level takes, archives
// that Debian's 7zz reads back and would itself have made the same size,
// and damaged PPMd data, which must fail the decoding cleanly.

#include "ArchiverSupport.h"
#include "Failure.h"
#include "FileDescriptor.h"
#include "IndependentReaders.h"
#include "OutputFile.h"
#include "PpmdCoder.h"
#include "PpmdStream.h"
#include "ScratchFolder.h"
#include "StreamDecoders.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using Words = std::vector<std::string>;

constexpr std::uint32_t KiB = 1 << 10;
constexpr std::uint32_t MiB = 1 << 20;

// How 7zz names PPMd's settings in a listing: "PPMD:o6:mem24".
std::string MethodName(const PpmdSettings& settings) {
    unsigned bits = 0;
    while ((std::uint64_t{1} << bits) < settings.MemorySize) {
        ++bits;
    }
    return "PPMD:o" + std::to_string(settings.Order) + ":mem" + std::to_string(bits);
}

// 7zz's own choice, read from its listing of an archive it made: the level
// decides for a large input, the input's size for a small one.
TEST(PpmdPlan, OrderAndMemoryAre7zzsForEveryLevelAndInputSize) {
    struct Case {
        int Level;
        std::uint64_t Size;
    };
    std::vector<Case> cases;
    for (int level = 1; level <= 9; ++level) {
        cases.push_back({level, 16 * MiB});
    }
    for (const int level : {1, 5, 9}) {
        for (const std::uint64_t size :
             {std::uint64_t{1}, std::uint64_t{64 * KiB}, std::uint64_t{64 * KiB + 1},
              std::uint64_t{MiB}, std::uint64_t{MiB + 1}, std::uint64_t{3'000'000}}) {
            cases.push_back({level, size});
        }
    }
    ScratchFolder scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.Level) + ", " + std::to_string(c.Size) + " bytes");
        // Zeros, as a sparse file: only its size counts here.
        const std::string input = scratch / "input.bin";
        std::filesystem::remove(input);
        std::filesystem::remove(scratch / "theirs.7z");
        { std::ofstream(input, std::ios::binary); }
        std::filesystem::resize_file(input, c.Size);
        const ProcessResult made = RunCollecting(
            {"7zz", "a", "theirs.7z", "-m0=PPMd", "-mx" + std::to_string(c.Level), "input.bin"}, {},
            scratch.Path());
        ASSERT_EQ(made.ExitCode, 0) << Joined(made);
        const SevenZipListing listing = ListWith7zz(scratch / "theirs.7z");
        ASSERT_EQ(listing.Entries.size(), 1u);
        const PpmdSettings ours = PlanPpmd(c.Level, c.Size, {1, std::uint64_t{24} << 30});
        EXPECT_EQ(MethodName(ours), listing.Entries[0].at("Method"));
    }
}

// Where the budget cannot hold the encoder's and the check's models, the
// model is halved until it can, never below 1 MiB, and the order is kept.
TEST(PpmdPlan, ASmallBudgetHalvesTheModelDownToOneMebibyte) {
    struct Case {
        int Level;
        std::uint64_t Size;
        std::uint64_t Budget;
        unsigned Order;
        std::uint32_t Memory;
    };
    const Case cases[] = {
        {9, 70'000'000, 200 * MiB, 32, 64 * MiB},
        {9, 70'000'000, 512 * MiB, 32, 256 * MiB},
        {5, UINT64_MAX, 1 * MiB, 6, 1 * MiB},
        {9, 1, 1 * MiB, 32, 64 * KiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.Level) + ", budget " + std::to_string(c.Budget));
        const PpmdSettings settings = PlanPpmd(c.Level, c.Size, {1, c.Budget});
        EXPECT_EQ(settings.Order, c.Order);
        EXPECT_EQ(settings.MemorySize, c.Memory);
        const std::optional<PpmdSettings> read = PpmdSettingsFrom(PpmdPropertiesOf(settings));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->Order, c.Order);
        EXPECT_EQ(read->MemorySize, c.Memory);
    }
}

ProcessResult RunIn(const Words& words, const std::string& folder) {
    return RunCollecting(words, {}, folder);
}

std::string BinaryRecords(std::size_t count) {
    std::string records;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t fields[4] = {static_cast<std::uint32_t>(i),
                                         static_cast<std::uint32_t>(i * i % 7919),
                                         static_cast<std::uint32_t>(1000 + i % 13), 0xDEADBEEF};
        records.append(reinterpret_cast<const char*>(fields), sizeof fields);
    }
    return records;
}

// Our archive and 7zz's of the same file at the same level.
struct SideBySide {
    ListedEntry Ours;
    ListedEntry Theirs;
    std::string OursExtracted;
};

SideBySide ArchiveWithBoth(ScratchFolder& scratch, const std::string& file, int level) {
    const std::string levelSwitch = "-mx" + std::to_string(level);
    const std::string ours = scratch / "ours.7z";
    const std::string theirs = scratch / "theirs.7z";
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    SideBySide both;
    const ProcessResult run =
        RunArchiver({"a", ours, "-t7z", "-m0=PPMd", levelSwitch, file}, scratch.Path());
    EXPECT_EQ(run.ExitCode, 0) << Joined(run);
    const ProcessResult made =
        RunIn({"7zz", "a", theirs, "-m0=PPMd", levelSwitch, file}, scratch.Path());
    EXPECT_EQ(made.ExitCode, 0) << Joined(made);
    const SevenZipListing ourListing = ListWith7zz(ours);
    const SevenZipListing theirListing = ListWith7zz(theirs);
    if (ourListing.Entries.size() != 1 || theirListing.Entries.size() != 1) {
        ADD_FAILURE() << "one entry expected in each archive";
        return both;
    }
    both.Ours = ourListing.Entries[0];
    both.Theirs = theirListing.Entries[0];
    EXPECT_TRUE(TestsCleanWith7zz(ours));
    both.OursExtracted = ExtractWith7zz(ours, both.Ours["Path"]);
    return both;
}

TEST(Ppmd, EveryLevelReadsBackIn7zzWithTheSettingsAndTheSize7zzGivesIt) {
    struct Input {
        const char* Note;
        std::string Content;
    };
    const Input inputs[] = {
        {"one byte", "x"},
        {"text", TextLikeContent(150'000, 4)},
        {"binary records", BinaryRecords(8'000)},
        {"random bytes", Noise(40'000, 5)},
    };
    ScratchFolder scratch;
    for (const auto& input : inputs) {
        const std::string file = scratch.Write("input.bin", input.Content);
        for (int level = 1; level <= 9; ++level) {
            SCOPED_TRACE(std::string(input.Note) + ", level " + std::to_string(level));
            SideBySide both = ArchiveWithBoth(scratch, file, level);
            EXPECT_EQ(both.Ours.at("Method"), both.Theirs.at("Method"));
            EXPECT_EQ(both.Ours["Method"].rfind("PPMD:o", 0), 0u) << both.Ours["Method"];
            // The same model and coder give the same stream.
            EXPECT_EQ(both.Ours.at("Packed Size"), both.Theirs.at("Packed Size"));
            EXPECT_TRUE(both.OursExtracted == input.Content);
        }
    }
    const std::string empty = scratch.Write("empty", "");
    const ProcessResult run =
        RunArchiver({"a", scratch / "empty.7z", "-m0=PPMd", "-mx9", empty}, scratch.Path());
    ASSERT_EQ(run.ExitCode, 0) << Joined(run);
    EXPECT_TRUE(TestsCleanWith7zz(scratch / "empty.7z"));
    EXPECT_EQ(ExtractWith7zz(scratch / "empty.7z", "empty"), "");
}

// At level 1 the model has 1 MiB: a few megabytes of mixed input fill it
// again and again, and every restart must fall where 7zz's does.
TEST(Ppmd, AnInputThatFillsTheModelMemoryRestartsItWhere7zzDoes) {
    ScratchFolder scratch;
    const std::string content =
        TextLikeContent(1'500'000, 6) + Noise(500'000, 7) + BinaryRecords(60'000);
    const std::string file = scratch.Write("mixed.bin", content);
    const SideBySide both = ArchiveWithBoth(scratch, file, 1);
    EXPECT_EQ(both.Ours.at("Method"), "PPMD:o4:mem20");
    EXPECT_EQ(both.Ours.at("Packed Size"), both.Theirs.at("Packed Size"));
    EXPECT_TRUE(both.OursExtracted == content);
}

// Small inputs are checked after they are encoded, on the same thread;
// larger ones by a second thread that starts with the packed bytes made so
// far. Either way the entry reads back in 7zz as it was, and a byte flipped
// in the new archive fails the run.
TEST(Ppmd, EntriesOnBothSidesOfTheSecondCheckingThreadReadBackAndFailWhenDamaged) {
    const struct {
        const char* Note;
        std::string Content;
    } inputs[] = {
        {"1 KiB of text", TextLikeContent(KiB, 11)},
        {"128 KiB of records, the most checked on one thread", BinaryRecords(8 * KiB)},
        {"one byte more", BinaryRecords(8 * KiB) + "x"},
        {"3 MiB of text and noise", TextLikeContent(2 * MiB, 12) + Noise(MiB, 13)},
    };
    ScratchFolder scratch;
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.Note);
        const std::string file = scratch.Write("input.bin", input.Content);
        const std::string archive = scratch / "out.7z";
        std::filesystem::remove(archive);
        const ProcessResult run =
            RunArchiver({"a", archive, "-t7z", "-m0=PPMd", "-mx5", file}, scratch.Path());
        ASSERT_EQ(run.ExitCode, 0) << Joined(run);
        EXPECT_TRUE(TestsCleanWith7zz(archive));
        EXPECT_TRUE(ExtractWith7zz(archive, "input.bin") == input.Content);

        if (TestingWindowsArchiver()) {
            continue; // the damaging archiver is built for Linux only
        }
        std::filesystem::remove(archive);
        const ProcessResult damaged =
            RunIn({DAMAGING_ARCHIVER_PATH, "a", archive, "-t7z", "-m0=PPMd", "-mx5", file},
                  scratch.Path());
        EXPECT_EQ(damaged.ExitCode, 2);
        EXPECT_NE(damaged.Errors.find("out.7z: the new archive failed its check"),
                  std::string::npos)
            << damaged.Errors;
        EXPECT_FALSE(std::filesystem::exists(archive));
    }
}

// The checking thread starts with the encoding where the entry's size says
// it is larger than what one thread checks, and only once the input passes
// that size where the size was foreseen too small; unknown, it starts at
// once. The packed bytes are the encoder's whatever the hand-over, and the
// check accounts for every one of them and every symbol.
TEST(Ppmd, TheCheckAccountsForEveryByteWhetherTheSizeWasForeseenOrNot) {
    const struct {
        const char* Note;
        std::string Content;
    } inputs[] = {
        {"1 KiB of text", TextLikeContent(KiB, 21)},
        {"128 KiB and a byte of records", BinaryRecords(8 * KiB) + "y"},
        {"700 KiB of text and noise", TextLikeContent(500 * KiB, 22) + Noise(200 * KiB, 23)},
    };
    const struct {
        const char* Note;
        bool Exact;
        std::uint64_t Hint;
    } hints[] = {
        {"the size", true, 0}, {"none foreseen", false, 0}, {"unknown", false, UINT64_MAX}};
    const PpmdSettings settings{6, 16 * MiB};
    ScratchFolder scratch;
    const std::string path = scratch / "packed.ppmd";
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.Note);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.Content.data());
        Bytes expected;
        PpmdEncoder plain(settings, [&expected](const std::uint8_t* data, std::size_t size) {
            expected.insert(expected.end(), data, data + size);
        });
        plain.Encode(bytes, input.Content.size());
        plain.Finish();
        const auto inputCrc =
            static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(input.Content.size())));
        for (const auto& foreseen : hints) {
            SCOPED_TRACE(foreseen.Note);
            const std::uint64_t hint = foreseen.Exact ? input.Content.size() : foreseen.Hint;
            const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
            ASSERT_TRUE(file.IsOpen());
            OutputFile out(file.Get(), path);
            MemorySource source(bytes, input.Content.size());
            const PpmdWritten written = WritePpmd(source, out, settings, hint);
            out.Flush();

            Bytes inFile(expected.size() + 1);
            ASSERT_EQ(::pread(file.Get(), inFile.data(), inFile.size(), 0),
                      static_cast<ssize_t>(expected.size()));
            inFile.pop_back();
            EXPECT_TRUE(inFile == expected);
            EXPECT_EQ(written.Packed.PackSize, expected.size());
            EXPECT_EQ(written.PackedCrc,
                      static_cast<std::uint32_t>(
                          crc32(0, expected.data(), static_cast<uInt>(expected.size()))));
            EXPECT_EQ(written.Packed.UnpackSize, input.Content.size());
            EXPECT_EQ(written.Packed.Crc, inputCrc);
            EXPECT_EQ(written.Decoded.Size, input.Content.size());
            EXPECT_EQ(written.Decoded.Crc, inputCrc);
        }
    }
}

// A packed stream in memory, read in small blocks as a file would be.
class SmallBlockSource final : public ByteSource {
public:
    explicit SmallBlockSource(const Bytes& bytes) : Data(bytes) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t count = std::min({size, Data.size() - Used, std::size_t{4096}});
        if (count > 0) {
            std::memcpy(buffer, Data.data() + Used, count);
        }
        Used += count;
        return count;
    }

private:
    const Bytes& Data;
    std::size_t Used = 0;
};

// The decoded bytes, or the failure's message.
struct Decoding {
    bool Failed = false;
    std::string Message;
    std::string Decoded;
};

Decoding Decode(const Bytes& properties, const Bytes& packed, std::uint64_t size) {
    Decoding result;
    SmallBlockSource source(packed);
    try {
        DecodeStream(
            DecoderKind::Ppmd, properties, size, source,
            [&result](const std::uint8_t* data, std::size_t length) {
                result.Decoded.append(reinterpret_cast<const char*>(data), length);
            },
            "damaged.7z");
    } catch (const ArchiveError& failure) {
        result.Failed = true;
        result.Message = failure.what();
    }
    return result;
}

TEST(Ppmd, DamagedDataFailsTheDecodingCleanlyNamingTheArchive) {
    const std::string content = TextLikeContent(60'000, 8) + Noise(5'000, 9);
    const PpmdSettings settings{6, 256 * KiB};
    const Bytes properties = PpmdPropertiesOf(settings);
    Bytes packed;
    {
        PpmdEncoder encoder(settings, [&packed](const std::uint8_t* data, std::size_t size) {
            packed.insert(packed.end(), data, data + size);
        });
        encoder.Encode(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
        encoder.Finish();
    }
    ASSERT_EQ(Decode(properties, packed, content.size()).Decoded, content);

    struct Case {
        const char* Note;
        Bytes Properties;
        Bytes Packed;
        const char* Message;
    };
    Bytes firstByteSet = packed;
    firstByteSet[0] = 1;
    const Case refused[] = {
        {"cut in half", properties, Bytes(packed.begin(), packed.begin() + packed.size() / 2),
         "the data ends early"},
        {"nothing but its start", properties, Bytes(packed.begin(), packed.begin() + 3),
         "damaged PPMd data"},
        {"no packed bytes at all", properties, {}, "damaged PPMd data"},
        {"a first byte no encoder writes", properties, firstByteSet, "not a PPMd stream"},
        {"order 1", {1, 0, 0, 4, 0}, packed, "unsupported PPMd properties"},
        {"order 65", {65, 0, 0, 4, 0}, packed, "unsupported PPMd properties"},
        {"too little model memory", {6, 0, 4, 0, 0}, packed, "unsupported PPMd properties"},
        {"four property bytes", {6, 0, 0, 4}, packed, "unsupported PPMd properties"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Note);
        const Decoding decoding = Decode(c.Properties, c.Packed, content.size());
        EXPECT_TRUE(decoding.Failed);
        EXPECT_EQ(decoding.Message.rfind("damaged.7z: ", 0), 0u) << decoding.Message;
        EXPECT_NE(decoding.Message.find(c.Message), std::string::npos) << decoding.Message;
    }

    // A flipped byte decodes to other bytes or fails; it never goes unseen.
    for (std::size_t at = 1; at < packed.size(); at += packed.size() / 40) {
        SCOPED_TRACE("byte " + std::to_string(at) + " flipped");
        Bytes damaged = packed;
        damaged[at] ^= 0x21;
        const Decoding decoding = Decode(properties, damaged, content.size());
        if (decoding.Failed) {
            EXPECT_EQ(decoding.Message.rfind("damaged.7z: damaged PPMd data", 0), 0u)
                << decoding.Message;
        } else {
            EXPECT_EQ(decoding.Decoded.size(), content.size());
            EXPECT_NE(decoding.Decoded, content);
        }
    }
}

} // namespace
