// The branch filters of our own, held to liblzma's: on every input, the
// filtered bytes must be those liblzma's encoder makes, and liblzma's
// decoder must give the input back from them, however the input arrives
// in blocks. And which files get a filter at all, by their headers.

#include "ArchiverSupport.h"
#include "BranchFilteredSource.h"
#include "Crc32.h"
#include "ExecutableFixtures.h"
#include "ExecutableKind.h"
#include "FileDescriptor.h"
#include "Lzma2Encoder.h"
#include "Lzma2Pieces.h"
#include "OutputFile.h"
#include "ScratchFolder.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <lzma.h>
#include <unistd.h>

namespace {

lzma_vli LzmaIdOf(BranchFilter filter) {
    return filter == BranchFilter::Arm64 ? LZMA_FILTER_ARM64 : LZMA_FILTER_X86;
}

// Runs a liblzma raw coder over all of the input at once.
std::string RunRaw(const lzma_filter* chain, bool encode, const std::string& input) {
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret started =
        encode ? lzma_raw_encoder(&stream, chain) : lzma_raw_decoder(&stream, chain);
    EXPECT_EQ(started, LZMA_OK);
    std::string output;
    std::vector<std::uint8_t> block(1 << 16);
    stream.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
    stream.avail_in = input.size();
    for (;;) {
        stream.next_out = block.data();
        stream.avail_out = block.size();
        const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
        output.append(reinterpret_cast<const char*>(block.data()), block.size() - stream.avail_out);
        if (status == LZMA_STREAM_END) {
            break;
        }
        if (status != LZMA_OK) {
            ADD_FAILURE() << "liblzma stopped with " << status;
            break;
        }
    }
    lzma_end(&stream);
    return output;
}

// The coder liblzma wants last: LZMA2 at its fastest, which the filtered
// bytes go through unchanged in meaning.
struct Lzma2Options {
    Lzma2Options() { lzma_lzma_preset(&Options, 0); }
    lzma_options_lzma Options{};
};

// The bytes through liblzma's raw coder of the filter (if any) and LZMA2,
// one way or the other.
std::string ThroughLzma2(const std::string& bytes, lzma_vli filter, bool encode) {
    Lzma2Options lzma2;
    std::vector<lzma_filter> chain;
    if (filter != LZMA_VLI_UNKNOWN) {
        chain.push_back({filter, nullptr});
    }
    chain.push_back({LZMA_FILTER_LZMA2, &lzma2.Options});
    chain.push_back({LZMA_VLI_UNKNOWN, nullptr});
    return RunRaw(chain.data(), encode, bytes);
}

std::string Lzma2Of(const std::string& bytes, lzma_vli filter) {
    return ThroughLzma2(bytes, filter, true);
}

std::string DecodeLzma2(const std::string& packed, lzma_vli filter) {
    return ThroughLzma2(packed, filter, false);
}

// What liblzma's own encoder makes of the input: its filter in front of
// LZMA2, then LZMA2 alone undone.
std::string FilteredByLiblzma(const std::string& input, BranchFilter filter) {
    return DecodeLzma2(Lzma2Of(input, LzmaIdOf(filter)), LZMA_VLI_UNKNOWN);
}

// Gives its text in blocks of the sizes listed, round and round.
class UnevenSource final : public ByteSource {
public:
    UnevenSource(std::string text, std::vector<std::size_t> blocks)
        : Text(std::move(text)), Blocks(std::move(blocks)) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t block = Blocks[Next++ % Blocks.size()];
        const std::size_t count = std::min({size, block, Text.size() - Used});
        std::memcpy(buffer, Text.data() + Used, count);
        Used += count;
        return count;
    }

private:
    std::string Text;
    std::vector<std::size_t> Blocks;
    std::size_t Next = 0;
    std::size_t Used = 0;
};

std::string ReadAll(ByteSource& source, std::size_t block) {
    std::string all;
    std::vector<char> buffer(block);
    while (const std::size_t got = source.Read(buffer.data(), buffer.size())) {
        all.append(buffer.data(), got);
    }
    return all;
}

struct Input {
    std::string Name;
    std::string Bytes;
};

std::vector<Input> Inputs() {
    std::vector<Input> inputs;
    for (std::size_t size = 0; size <= 16; ++size) {
        inputs.push_back({"E8 code of " + std::to_string(size) + " bytes", X86LikeCode(size, 3)});
        inputs.push_back({"ARM64 code of " + std::to_string(size) + " bytes",
                          Arm64LikeWords(5, 4).substr(0, size)});
    }
    // Ends on an opcode and on part of its displacement.
    for (const std::string tail : {"\xE8", "\xE8\x10\x00", "\xE9\x01\x02\x03"}) {
        inputs.push_back({"code ending in an instruction's first bytes",
                          X86LikeCode(4099, 5) + std::string(tail)});
    }
    inputs.push_back({"E8 code of 1.5 MiB", X86LikeCode(3 << 19, 6)});
    inputs.push_back(
        {"ARM64 code of 1.5 MiB and 2 bytes", Arm64LikeWords(3 << 17, 7) + "\x94\x00"});
    inputs.push_back({"text", TextLikeContent(200000, 8)});
    for (const char* path : {"/usr/bin/ls", "/lib/x86_64-linux-gnu/libc.so.6"}) {
        if (std::filesystem::exists(path)) {
            inputs.push_back({path, FileHead(path, 2 << 20)});
        }
    }
    return inputs;
}

// Reads the input as the check reads the original file.
OriginalReader ReaderOf(const std::string& input) {
    return [&input](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
        if (offset + size > input.size()) {
            return false;
        }
        std::memcpy(buffer, input.data() + offset, size);
        return true;
    };
}

TEST(BranchFilter, OursFiltersAsLiblzmaDoesAndLiblzmaUndoesItInBlocksOfAnySize) {
    const std::vector<std::vector<std::size_t>> blockings = {
        {1 << 20}, {1, 2, 3, 4, 5, 6, 7}, {4099}};
    for (const Input& input : Inputs()) {
        for (const BranchFilter filter : {BranchFilter::X86, BranchFilter::Arm64}) {
            const std::string expected = FilteredByLiblzma(input.Bytes, filter);
            for (const auto& blocks : blockings) {
                SCOPED_TRACE(input.Name + (filter == BranchFilter::X86 ? ", x86" : ", ARM64") +
                             ", blocks from " + std::to_string(blocks[0]));
                UnevenSource source(input.Bytes, blocks);
                BranchFilteredSource filtered(source, filter, true, "test.7z");
                const std::string ours = ReadAll(filtered, blocks.size() > 1 ? 5 : 1 << 16);
                ASSERT_EQ(ours.size(), input.Bytes.size());
                EXPECT_TRUE(ours == expected)
                    << "first difference at byte "
                    << std::mismatch(ours.begin(), ours.end(), expected.begin()).first -
                           ours.begin();
                EXPECT_TRUE(DecodeLzma2(Lzma2Of(ours, LZMA_VLI_UNKNOWN), LzmaIdOf(filter)) ==
                            input.Bytes);
                EXPECT_EQ(filtered.InputSize(), input.Bytes.size());
                EXPECT_EQ(filtered.InputCrc(),
                          UpdateCrc32(0, input.Bytes.data(), input.Bytes.size()));
                EXPECT_EQ(filtered.FilteredCrc(), UpdateCrc32(0, ours.data(), ours.size()));
                const DecodedSum undone = filtered.Undone();
                EXPECT_EQ(undone.Size, input.Bytes.size());
                EXPECT_EQ(undone.Crc, filtered.InputCrc());
            }
        }
    }
}

// What a check's pieces start from: the filtered bytes of any range,
// filtered again from the input from the nearest point the filter can take
// up again, must be those the filter gave in one pass.
TEST(BranchFilter, FilteringTakenUpAgainGivesTheSameBytesAnywhere) {
    const std::string input =
        FileHead("/lib/x86_64-linux-gnu/libc.so.6", 2'500'000) + X86LikeCode(1'000'003, 9);
    UnevenSource source(input, {1 << 20, 333'333});
    BranchFilteredSource filtered(source, BranchFilter::X86, false, "test.7z");
    const std::string whole = ReadAll(filtered, 1 << 16);
    ASSERT_GT(filtered.ResumePoints().size(), 2u);
    const OriginalReader fromInput = ReaderOf(input);
    const OriginalReader reader =
        FilteredBytesReader(fromInput, input.size(), filtered.ResumePoints());
    const std::uint64_t size = input.size();
    const std::uint64_t resume = filtered.ResumePoints()[1].Position();
    struct Range {
        std::uint64_t Offset;
        std::size_t Size;
    };
    std::vector<Range> ranges = {{0, 0},        {0, 10},         {resume - 3, 8},
                                 {resume, 1},   {resume + 1, 5}, {size - 5, 5},
                                 {size - 1, 1}, {size, 0},       {1000, 3'000'000}};
    for (std::uint64_t i = 1; i < 40; ++i) {
        ranges.push_back({i * 87'719 % size, static_cast<std::size_t>(i * 3'517 % 70'000)});
    }
    for (const auto& range : ranges) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(range.Size, size - range.Offset));
        SCOPED_TRACE(std::to_string(length) + " bytes at " + std::to_string(range.Offset));
        std::string got(length, '\0');
        ASSERT_TRUE(reader(range.Offset, reinterpret_cast<std::uint8_t*>(got.data()), length));
        EXPECT_TRUE(got == whole.substr(range.Offset, length));
    }
    std::uint8_t byte = 0;
    EXPECT_FALSE(reader(size, &byte, 1));
    EXPECT_FALSE(reader(size - 1, &byte, 2));
    const OriginalReader failing = [](std::uint64_t, std::uint8_t*, std::size_t) { return false; };
    EXPECT_FALSE(FilteredBytesReader(failing, size, filtered.ResumePoints())(0, &byte, 1));
}

// The check of a filtered LZMA2 stream: cut into pieces, each started from
// the filtered bytes before it as the reader above gives them. Started
// from the input file's own bytes instead, no primed piece would match and
// the stream would be decoded from its front, on one thread.
TEST(BranchFilter, FilteredLzma2IsCheckedInPiecesFromTheFilteredBytes) {
    ScratchFolder scratch;
    const std::string input = FileHead("/usr/bin/cmake", 6'000'000);
    const std::string path = scratch / "packed.lzma2";
    const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    ASSERT_TRUE(file.IsOpen());
    OutputFile out(file.Get(), path);
    UnevenSource source(input, {1 << 20});
    BranchFilteredSource filtered(source, BranchFilter::X86, false, path);
    const EncoderBudget budget{15, std::uint64_t{1} << 30};
    const Lzma2Plan plan = PlanLzma2(1, input.size(), budget);
    const PackedStream packed = WriteLzma2(filtered, out, plan);
    out.Flush();
    const PackedReader read = [&file](std::uint64_t offset, std::uint8_t* buffer,
                                      std::size_t size) {
        ASSERT_EQ(::pread(file.Get(), buffer, size, static_cast<off_t>(offset)),
                  static_cast<ssize_t>(size));
    };
    const OriginalReader fromInput = ReaderOf(input);
    struct Case {
        const char* Reader;
        OriginalReader Original;
        bool InPieces;
    };
    const Case cases[] = {
        {"filtered again", FilteredBytesReader(fromInput, input.size(), filtered.ResumePoints()),
         true},
        {"the input's own bytes", fromInput, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reader);
        const Lzma2Sum sum =
            SumLzma2InPieces(read, packed.PackSize, {Lzma2DictionaryProperty(plan.Dictionary)},
                             input.size(), c.Original, budget, path);
        EXPECT_EQ(sum.Sum.Size, input.size());
        EXPECT_EQ(sum.Sum.Crc, filtered.FilteredCrc());
        EXPECT_EQ(sum.Pieces > 1, c.InPieces) << sum.Pieces << " pieces";
    }
}

// The filters must change the code they are meant for, or the table above
// would pass with a filter that does nothing.
TEST(BranchFilter, ConvertsTheBranchesOfRealCode) {
    const std::string code = FileHead("/usr/bin/ls", 1 << 20);
    UnevenSource source(code, {1 << 16});
    BranchFilteredSource filtered(source, BranchFilter::X86, false, "test.7z");
    const std::string ours = ReadAll(filtered, 1 << 16);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        changed += code[i] != ours[i];
    }
    EXPECT_GT(changed, code.size() / 100);
    EXPECT_LT(Lzma2Of(ours, LZMA_VLI_UNKNOWN).size(), Lzma2Of(code, LZMA_VLI_UNKNOWN).size());
}

// A 16-bit program: its stub points at "NE", where the machine field of a
// PE header would say AMD64.
std::string NeHeader() {
    std::string header = PeHeader(0x80, 0x8664, 0x200);
    header[0x80] = 'N';
    return header;
}

TEST(BranchFilter, IsChosenByTheExecutablesHeaderAlone) {
    struct Case {
        const char* What;
        std::string Head;
        BranchFilter Expected;
    };
    const std::string elf64 = ElfHeader(2, 1, 62);
    const std::vector<Case> cases = {
        {"ELF x86-64", elf64, BranchFilter::X86},
        {"ELF i386", ElfHeader(1, 1, 3), BranchFilter::X86},
        {"ELF AArch64", ElfHeader(2, 1, 183), BranchFilter::Arm64},
        {"ELF x86-64 in big-endian order", ElfHeader(2, 2, 62), BranchFilter::X86},
        {"ELF RISC-V", ElfHeader(2, 1, 243), BranchFilter::None},
        {"ELF ARM (32-bit)", ElfHeader(1, 1, 40), BranchFilter::None},
        {"ELF of an unknown class", ElfHeader(3, 1, 62), BranchFilter::None},
        {"ELF header cut short", elf64.substr(0, 40), BranchFilter::None},
        {"ELF magic alone",
         "\x7F"
         "ELF",
         BranchFilter::None},
        {"PE AMD64", PeHeader(0x80, 0x8664, 0x200), BranchFilter::X86},
        {"PE i386", PeHeader(0x40, 0x014C, 0x100, 0x10B), BranchFilter::X86},
        {"COFF without an optional header", PeHeader(0x80, 0x8664, 0x200, 0), BranchFilter::None},
        {"PE with an unknown optional header", PeHeader(0x80, 0x8664, 0x200, 0x107),
         BranchFilter::None},
        {"PE ARM64", PeHeader(0xF8, 0xAA64, 0x200), BranchFilter::Arm64},
        {"PE for ARM (32-bit)", PeHeader(0x80, 0x01C4, 0x200), BranchFilter::None},
        {"MZ without a PE header", "MZ" + std::string(200, '\x90'), BranchFilter::None},
        {"MZ pointing at an NE header", NeHeader(), BranchFilter::None},
        {"MZ pointing past its end", PeHeader(0x1000, 0x8664, 0x200), BranchFilter::None},
        {"MZ with its PE header cut short", PeHeader(0x80, 0x8664, 0x80 + 25), BranchFilter::None},
        {"MZ pointing into its own stub", PeHeader(0x3C, 0x8664, 0x200), BranchFilter::None},
        {"MZ alone", "MZ", BranchFilter::None},
        {"Mach-O x86-64", MachOHeader(0xFEEDFACF, 0x01000007, true), BranchFilter::X86},
        {"Mach-O i386", MachOHeader(0xFEEDFACE, 7, true), BranchFilter::X86},
        {"Mach-O arm64", MachOHeader(0xFEEDFACF, 0x0100000C, true), BranchFilter::Arm64},
        {"Mach-O PowerPC, big-endian", MachOHeader(0xFEEDFACE, 18, false), BranchFilter::None},
        {"Mach-O header cut short", MachOHeader(0xFEEDFACF, 0x01000007, true).substr(0, 12),
         BranchFilter::None},
        {"text", TextLikeContent(4096, 2), BranchFilter::None},
        {"nothing", "", BranchFilter::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(
            BranchFilterFor(reinterpret_cast<const std::uint8_t*>(c.Head.data()), c.Head.size()),
            c.Expected);
    }
    const std::string real = FileHead("/usr/bin/ls", 4096);
    EXPECT_EQ(BranchFilterFor(reinterpret_cast<const std::uint8_t*>(real.data()), real.size()),
              BranchFilter::X86);
}

} // namespace
