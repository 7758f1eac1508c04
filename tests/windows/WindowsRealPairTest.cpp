// The real pair under Wine: the window and our 7z.exe beside it compress a
// dropped set whose names the command processor or the ANSI code page would
// change. This program only makes the files and runs the batch; the script
// around it (check-real-pair.sh) checks every archive with Linux's 7zz.

#include "GuiSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <wx/choice.h>

namespace fs = std::filesystem;

namespace {

const char* const FileNames[] = {
    u8"with space.txt",
    u8"this & that.txt",
    u8"%PATH%.txt",
    u8"caret^.txt",
    u8"copy (1).txt",
    u8"Grüße 日本.txt",
    u8"Ελληνικά и русский.bin",
};

// Text for some, and bytes with ^Z (which ends a file read in text mode)
// and bare line feeds for the others.
std::string ContentFor(std::size_t index) {
    std::mt19937 random(static_cast<unsigned>(index));
    std::string content;
    if (index % 2 == 0) {
        for (int line = 0; line < 2000; ++line) {
            content += "line " + std::to_string(line) + " of file " + std::to_string(index) + "\n";
        }
    } else {
        content.resize(200000 + index);
        for (auto& byte : content) {
            byte = static_cast<char>(random());
        }
        content[10] = '\x1a';
        content[11] = '\n';
    }
    return content;
}

class RealPairTest : public ::testing::TestWithParam<int> {};

TEST_P(RealPairTest, CompressesEveryDroppedFileWithoutAFailure) {
    const char* folderVariable = std::getenv("VARNEL_PAIR_FOLDER");
    ASSERT_NE(folderVariable, nullptr) << "the script names the folder";
    const fs::path folder = fs::u8path(folderVariable) / (GetParam() == 0 ? "7z" : "zip");
    fs::create_directories(folder);
    std::vector<wxString> paths;
    for (std::size_t i = 0; i < std::size(FileNames); ++i) {
        const fs::path path = folder / fs::u8path(FileNames[i]);
        std::ofstream(path, std::ios::binary) << ContentFor(i);
        paths.push_back(wxString(path.wstring()));
    }

    FrameFixture fixture;
    fixture.Find<wxChoice>("ID_CHOICE1").SetSelection(GetParam());
    DropFiles(*wxWindow::FindWindowById(VarnelFrame::ID_TEXTCTRL1, &fixture.Frame()), paths);
    MessageBoxCatcher boxes;
    ClickStart(fixture.Frame());

    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Message, "Batch-Compression Done!");
    for (const char* name : FileNames) {
        fs::path archive = folder / fs::u8path(name);
        archive.replace_extension(GetParam() == 0 ? ".7z" : ".zip");
        EXPECT_TRUE(fs::is_regular_file(archive)) << archive.u8string();
    }
}

INSTANTIATE_TEST_SUITE_P(Types, RealPairTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SevenZip" : "Zip"; });

} // namespace
