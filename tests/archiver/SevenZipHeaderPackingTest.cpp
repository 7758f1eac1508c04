// The 7z header packed small or large: our own encoder's raw LZMA stream of
// a header must decode with liblzma as 7z's LZMA coder, and archives whose
// headers range from one entry to thousands must list the same entries in
// Debian's 7zz and in bsdtar, and test clean in 7zz.

#include "ArchiverSupport.h"
#include "ScratchFolder.h"
#include "StreamEncoders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <lzma.h>
#include <random>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// liblzma's raw LZMA decoder told the size, as a 7z reader is; nullopt
// where it refuses the stream, ends early or leaves packed bytes unread.
std::optional<Bytes> DecodeAsSevenZipLzma(const Bytes& packed, const std::uint8_t (&properties)[5],
                                          std::size_t size) {
    lzma_filter coder = {LZMA_FILTER_LZMA1EXT, nullptr};
    if (lzma_properties_decode(&coder, nullptr, properties, 5) != LZMA_OK) {
        return std::nullopt;
    }
    auto* options = static_cast<lzma_options_lzma*>(coder.options);
    // The decoder of the properties leaves the extension's fields as
    // malloc gave them.
    options->ext_flags = 0;
    options->ext_size_low = static_cast<std::uint32_t>(size);
    options->ext_size_high = 0;
    const lzma_filter chain[] = {coder, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(size + 1);
    std::size_t inAt = 0;
    std::size_t outAt = 0;
    const lzma_ret status = lzma_raw_buffer_decode(chain, nullptr, packed.data(), &inAt,
                                                   packed.size(), out.data(), &outAt, out.size());
    std::free(coder.options);
    if (status != LZMA_OK || inAt != packed.size()) {
        return std::nullopt;
    }
    out.resize(outAt);
    return out;
}

Bytes AsBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A name as a 7z header holds it: UTF-16, so every other byte is zero.
Bytes Utf16Names(std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        for (const char c : "photo_" + std::to_string(i * 7919 % 100000) + ".jpg") {
            bytes.push_back(static_cast<std::uint8_t>(c));
            bytes.push_back(0);
        }
    }
    return bytes;
}

Bytes Noise(std::size_t size) {
    std::mt19937 random(5);
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

TEST(SevenZipHeaderPacking, OurOwnEncoderWritesStreamsThatLiblzmaDecodesAsSevenZipLzma) {
    struct Case {
        const char* Note;
        Bytes Data;
    };
    const Case cases[] = {
        {"one byte", Bytes{0x01}},
        {"a header's worth of names", Utf16Names(40)},
        {"names repeating far apart", Utf16Names(3000)},
        {"text", AsBytes(TextLikeContent(20000, 3))},
        {"noise that still fits a packet", Noise(40000)},
        {"all one byte", Bytes(60000, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        std::uint8_t properties[5] = {};
        const std::optional<Bytes> packed = PackLzmaBufferQuickly(c.Data, properties);
        ASSERT_TRUE(packed.has_value());
        const std::optional<Bytes> decoded =
            DecodeAsSevenZipLzma(*packed, properties, c.Data.size());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.Data);
    }
}

TEST(SevenZipHeaderPacking, DataBeyondOnePacketIsLeftToLiblzma) {
    std::uint8_t properties[5] = {};
    EXPECT_FALSE(PackLzmaBufferQuickly(Noise(80000), properties).has_value());
}

// The first byte of the header the start points at: 0x17 for a packed one.
int FirstHeaderByte(const std::string& archive) {
    std::ifstream in(archive, std::ios::binary);
    char start[32] = {};
    in.read(start, sizeof start);
    std::uint64_t offset = 0;
    for (int i = 7; i >= 0; --i) {
        offset = offset << 8 | static_cast<unsigned char>(start[12 + i]);
    }
    in.seekg(static_cast<std::streamoff>(32 + offset));
    return in.get();
}

std::set<std::string> LinesOf(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.insert(line);
    }
    return lines;
}

TEST(SevenZipHeaderPacking, HeadersOfOneToThousandsOfEntriesReadBackInBothReaders) {
    struct Case {
        const char* Note;
        int OldEntries; // in a 7zz-made archive the run adds to; none: a new archive
        std::string AddedName;
        bool Packed; // whether the header must come out packed
    };
    const std::string longName = [] {
        std::string name;
        while (name.size() < 200) {
            name += "quarterly_report_";
        }
        return name + ".txt";
    }();
    const Case cases[] = {
        {"one file", 0, "notes.txt", false},
        {"one file of a long name", 0, longName, true},
        {"eight files", 7, "notes.txt", true},
        {"a thousand files", 999, "notes.txt", true},
        {"five thousand files", 4999, "notes.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        ScratchFolder scratch;
        std::set<std::string> expected = {c.AddedName};
        const std::string archive = scratch / "out.7z";
        if (c.OldEntries > 0) {
            for (int i = 0; i < c.OldEntries; ++i) {
                const std::string name = "note_" + std::to_string(i) + ".txt";
                scratch.Write("old/" + name,
                              TextLikeContent(30 + static_cast<std::size_t>(i % 5) * 20,
                                              static_cast<unsigned>(i + 1)));
                expected.insert(name);
            }
            const ProcessResult made =
                RunCollecting({"7zz", "a", "-mx5", archive, "."}, {}, scratch / "old");
            ASSERT_EQ(made.ExitCode, 0) << Joined(made);
        }
        const std::string content = TextLikeContent(700, 77);
        const std::string added = scratch.Write("new/" + c.AddedName, content);
        const ProcessResult ours =
            RunArchiver({"a", archive, "-mx5", "-m0=LZMA2", "-t7z", added}, scratch.Path());
        ASSERT_EQ(ours.ExitCode, 0) << Joined(ours);

        EXPECT_EQ(FirstHeaderByte(archive) == 0x17, c.Packed);
        EXPECT_TRUE(TestsCleanWith7zz(archive));
        std::set<std::string> listed;
        for (auto& entry : ListWith7zz(archive).Entries) {
            listed.insert(entry["Path"]);
        }
        EXPECT_EQ(listed, expected);
        const ProcessResult bsdtar = RunCollecting({"bsdtar", "-tf", archive});
        ASSERT_EQ(bsdtar.ExitCode, 0) << Joined(bsdtar);
        EXPECT_EQ(LinesOf(bsdtar.Output), expected);
        const ProcessResult extracted = RunCollecting({"bsdtar", "-xOf", archive, c.AddedName});
        ASSERT_EQ(extracted.ExitCode, 0) << Joined(extracted);
        EXPECT_EQ(extracted.Output, content);
    }
}

} // namespace
