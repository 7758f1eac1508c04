// A BCJ2 folder as a header describes it, decoded from a small file of its
// four streams (each behind Copy): what the header gets wrong about the
// folder's coders, its streams' sizes or the memory they need is refused
// before anything is decoded from it.

#include "ArchiverSupport.h"
#include "Bcj2Encoder.h"
#include "Failure.h"
#include "ScratchFolder.h"
#include "SevenZipFolderDecoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Builds one good BCJ2 folder by hand, decodes it through DecodeSevenZipFolder, then breaks one
// thing at a time and expects a refusal. MakeFixture encodes a small program, writes its four
// streams to a scratch file and describes them as coders, bind pairs, packed streams and sizes.
// DecodeFolder takes folder, places and budget apart from the fixture, so a case can replace one
// of them and still read the same file. The scratch folder must outlive the fixture's use, as the
// file is opened again for each decode.
struct Fixture {
    Bytes Code;
    SevenZipFolder Folder;
    std::vector<SevenZipPackedPlace> Places;
    std::string File;
};

// The code is 400 rounds of six bytes, 2400 in all: calls and jumps in turn, a distance below 900
// and one byte of text. Round 25 has 25 * 37 % 900 = 25 and gives E9 19 00 00 00 before its text
// byte.
Fixture MakeFixture(const ScratchFolder& scratch) {
    Fixture fixture;
    const std::string text = TextLikeContent(3000, 5);
    for (int i = 0; i < 400; ++i) {
        const std::uint32_t relative = static_cast<std::uint32_t>((i * 37) % 900);
        fixture.Code.push_back(i % 2 == 0 ? 0xE8 : 0xE9);
        for (int k = 0; k < 4; ++k) {
            fixture.Code.push_back(static_cast<std::uint8_t>(relative >> (8 * k)));
        }
        fixture.Code.push_back(static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]));
    }
    Bcj2Encoder encoder(fixture.Code.size());
    Bytes main;
    const std::size_t taken = encoder.Convert(fixture.Code.data(), fixture.Code.size(), main);
    encoder.Finish(fixture.Code.data() + taken, fixture.Code.size() - taken, main);
    std::string file;
    std::uint64_t offset = 0;
    // This order fixes the indexes of Places: 0 is the main stream, 1 the decisions, 2 the calls,
    // 3 the jumps. The pointers are taken after Finish, when the streams are complete.
    const Bytes* streams[] = {&main, &encoder.Decisions(), &encoder.Calls(), &encoder.Jumps()};
    for (const Bytes* stream : streams) {
        file.append(stream->begin(), stream->end());
        fixture.Places.push_back({offset, stream->size()});
        offset += stream->size();
    }
    fixture.File = scratch.Write("streams", file);
    SevenZipFolder& folder = fixture.Folder;
    // Streams are numbered through the coders in turn: the Copy coders read 0, 1 and 2, and the
    // BCJ2 coder reads 3 to 6. Each coder's output has the coder's own index, 0 to 3.
    folder.Coders = {{{0x00}, {}, 1, 1},
                     {{0x00}, {}, 1, 1},
                     {{0x00}, {}, 1, 1},
                     {{0x03, 0x03, 0x01, 0x1B}, {}, 4, 1}};
    // Each pair is an input and the output that feeds it: input 3 gets the main stream from coder
    // 2, input 4 the calls from coder 1, input 5 the jumps from coder 0.
    folder.BindPairs = {{5, 0}, {4, 1}, {3, 2}};
    // Entry n names the input that reads place n, so the main stream enters at 2, the calls at 1
    // and the jumps at 0. The decisions go straight into the BCJ2 coder at 6.
    folder.PackedStreams = {2, 6, 1, 0};
    // One size for each output, in coder order and not in the file's order.
    folder.UnpackSizes = {encoder.Jumps().size(), encoder.Calls().size(), main.size(),
                          fixture.Code.size()};
    folder.UnpackCrc = static_cast<std::uint32_t>(
        crc32(0, fixture.Code.data(), static_cast<uInt>(fixture.Code.size())));
    return fixture;
}

// The descriptor is closed on both ways out, and the exception is thrown on so that the test can
// examine it.
Bytes DecodeFolder(const Fixture& fixture, const SevenZipFolder& folder,
                   const std::vector<SevenZipPackedPlace>& places, const EncoderBudget& budget) {
    const int fd = ::open(fixture.File.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    Bytes decoded;
    try {
        DecodeSevenZipFolder(
            fd, places, folder,
            [&decoded](const std::uint8_t* data, std::size_t size) {
                decoded.insert(decoded.end(), data, data + size);
            },
            "old.7z", "a solid block", budget);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return decoded;
}

TEST(Bcj2FolderModel, ASoundFolderDecodesAndAWrongOneIsRefused) {
    ScratchFolder scratch;
    const Fixture fixture = MakeFixture(scratch);
    // With empty calls or jumps the cases below would have no addresses to test.
    ASSERT_GT(fixture.Places[2].Size, 0u);
    ASSERT_GT(fixture.Places[3].Size, 0u);
    // The unchanged folder must decode first; otherwise a refusal below could come from the
    // fixture and not from the change.
    EXPECT_TRUE(DecodeFolder(fixture, fixture.Folder, fixture.Places, {}) == fixture.Code);

    struct Case {
        const char* What;
        SevenZipFolder Folder;
        std::vector<SevenZipPackedPlace> Places;
        EncoderBudget Budget;
        const char* Message;
        int Code = ExitFatalError;
    };
    auto folder = [&fixture](auto change) {
        SevenZipFolder changed = fixture.Folder;
        change(changed);
        return changed;
    };
    // A fifth place goes with the fifth packed stream, so the two counts agree and only the
    // stream's use is wrong.
    std::vector<SevenZipPackedPlace> onePlaceMore = fixture.Places;
    onePlaceMore.push_back(fixture.Places[3]);
    const EncoderBudget tiny{1, 16};
    // The oversized call stream claims 2400 + 6 = 2406 bytes. With three inputs the BCJ2 coder
    // ends at 5, though the packed streams still name 6. The last case keeps the good folder and
    // changes only the budget, so it expects the exit code for memory and not the one for damage.
    const std::vector<Case> cases = {
        {"a packed stream no coder reads",
         folder([](SevenZipFolder& f) { f.PackedStreams.push_back(0); }),
         onePlaceMore,
         {},
         "coders or streams that it does not use"},
        {"a coder no stream goes through",
         folder([](SevenZipFolder& f) {
             // The new coder has input 7 and output 4, and the pair feeds it from itself. Sizes
             // and pairs stay complete in number, yet nothing connects it to the rest.
             f.Coders.push_back({{0x00}, {}, 1, 1});
             f.UnpackSizes.push_back(1);
             f.BindPairs.push_back({7, 4});
         }),
         fixture.Places,
         {},
         "coders or streams that it does not use"},
        {"a call stream larger than the folder",
         folder([](SevenZipFolder& f) { f.UnpackSizes[1] = f.UnpackSizes[3] + 6; }),
         fixture.Places,
         {},
         "a BCJ2 stream larger than what its folder unpacks to"},
        {"a BCJ2 coder with three streams",
         folder([](SevenZipFolder& f) { f.Coders[3].InStreams = 3; }),
         fixture.Places,
         {},
         "a BCJ2 coder without its four streams"},
        {"a BCJ2 coder with properties",
         folder([](SevenZipFolder& f) { f.Coders[3].Properties = {1}; }),
         fixture.Places,
         {},
         "with properties"},
        {"a folder CRC that does not match",
         folder([](SevenZipFolder& f) { *f.UnpackCrc ^= 1; }),
         fixture.Places,
         {},
         "does not match its CRC"},
        {"addresses the budget cannot hold", fixture.Folder, fixture.Places, tiny,
         "MiB for its BCJ2 addresses", ExitOutOfMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        try {
            DecodeFolder(fixture, c.Folder, c.Places, c.Budget);
            ADD_FAILURE() << "decoded";
        } catch (const ArchiveError& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.Message), std::string::npos)
                << failure.what();
            // The exit code is checked beside the text, as it tells a lack of memory from a bad
            // archive.
            EXPECT_EQ(failure.Code, c.Code);
        }
    }
}

} // namespace
