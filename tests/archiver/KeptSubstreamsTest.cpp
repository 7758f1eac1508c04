// Splitting a solid folder's unpacked bytes into its files' streams: the
// kept files come out whole and in order however the bytes arrive, and a
// kept file that does not match its CRC, or a folder of too few or too many
// bytes, fails.

#include "KeptSubstreams.h"

#include "Crc32.h"
#include "Failure.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::uint32_t CrcOf(const std::string& text) {
    return UpdateCrc32(0, text.data(), text.size());
}

struct Folder {
    SevenZipFolder Model;
    std::string Bytes;
};

// Files one after another, each with its CRC; "" is a stream of no bytes.
Folder FolderOf(const std::vector<std::string>& files) {
    Folder folder;
    for (const auto& file : files) {
        folder.Model.SubstreamSizes.push_back(file.size());
        folder.Model.SubstreamCrcs.push_back(CrcOf(file));
        folder.Bytes += file;
    }
    return folder;
}

// Feeds the folder's bytes in pieces of `piece` bytes; returns what was
// kept, or the failure.
std::string Split(const SevenZipFolder& folder, const std::string& bytes,
                  const std::vector<bool>& keep, std::size_t piece) {
    std::string kept;
    try {
        KeptSubstreams split(
            folder, keep,
            [&kept](const std::uint8_t* data, std::size_t size) {
                kept.append(reinterpret_cast<const char*>(data), size);
            },
            "old.7z");
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::string part = bytes.substr(at, piece);
            split.Take(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
        }
        split.Finish();
        // Each kept file's size, and its CRC as computed from what came out.
        std::string sizes;
        std::size_t start = 0;
        EXPECT_EQ(split.Crcs().size(), split.Sizes().size());
        for (std::size_t i = 0; i < split.Sizes().size(); ++i) {
            const auto size = static_cast<std::size_t>(split.Sizes()[i]);
            EXPECT_EQ(split.Crcs()[i], CrcOf(kept.substr(start, size))) << "file " << i;
            start += size;
            sizes += std::to_string(size) + ",";
        }
        EXPECT_EQ(split.Total(), kept.size());
        return kept + "|" + sizes;
    } catch (const ArchiveError& failure) {
        return failure.what();
    }
}

TEST(KeptSubstreams, KeptFilesComeOutWholeWhateverPiecesTheFolderArrivesIn) {
    const Folder folder = FolderOf({"alpha", "", "bravo-bravo", "c", "", "delta"});
    struct Case {
        const char* Note;
        std::vector<bool> Keep;
        const char* Expected;
    };
    const Case cases[] = {
        {"all kept", {true, true, true, true, true, true}, "alphabravo-bravocdelta|5,0,11,1,0,5,"},
        {"the first dropped",
         {false, true, true, true, true, true},
         "bravo-bravocdelta|0,11,1,0,5,"},
        {"the middle dropped", {true, true, false, true, true, true}, "alphacdelta|5,0,1,0,5,"},
        {"the last dropped",
         {true, true, true, true, true, false},
         "alphabravo-bravoc|5,0,11,1,0,"},
        {"empty ones dropped",
         {true, false, true, true, false, true},
         "alphabravo-bravocdelta|5,11,1,5,"},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {1u, 3u, 5u, 64u}) {
            SCOPED_TRACE(std::string(c.Note) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(Split(folder.Model, folder.Bytes, c.Keep, piece), c.Expected);
        }
    }
}

TEST(KeptSubstreams, AFolderThatDoesNotHoldItsFilesExactlyFails) {
    const Folder folder = FolderOf({"alpha", "bravo", "charlie"});
    const std::vector<bool> keep = {true, false, true};
    std::string damagedKept = folder.Bytes;
    damagedKept[12] ^= 1; // in charlie
    std::string damagedDropped = folder.Bytes;
    damagedDropped[6] ^= 1; // in bravo, which is not kept
    struct Case {
        const char* Note;
        std::string Bytes;
        const char* Failure; // empty where it must pass
    };
    const Case cases[] = {
        {"a kept file damaged", damagedKept, "does not match its CRC"},
        {"a dropped file damaged", damagedDropped, ""},
        {"a byte short", folder.Bytes.substr(0, folder.Bytes.size() - 1), "holds less"},
        {"a byte more", folder.Bytes + "x", "holds more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        const std::string result = Split(folder.Model, c.Bytes, keep, 4);
        if (*c.Failure == '\0') {
            EXPECT_EQ(result, "alphacharlie|5,7,");
        } else {
            EXPECT_EQ(result.rfind("old.7z is damaged: ", 0), 0u) << result;
            EXPECT_NE(result.find(c.Failure), std::string::npos) << result;
        }
    }
}

} // namespace
