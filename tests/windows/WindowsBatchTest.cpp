// The batch on Windows (under Wine in CI): the real window, the Windows
// command processor, and recording stand-ins for 7z.exe and shutdown.exe
// placed beside the test program, where CreateProcess looks first.

#include "GuiSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <windows.h>
#include <wx/checkbox.h>

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Blocks of lines separated by an empty line, as the recorder writes them.
std::vector<std::vector<std::string>> RecordedRuns(const fs::path& record) {
    std::vector<std::vector<std::string>> runs(1);
    std::istringstream in(ReadBytes(record));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            runs.emplace_back();
        } else {
            runs.back().push_back(line);
        }
    }
    if (runs.back().empty()) {
        runs.pop_back();
    }
    return runs;
}

class WindowsBatchTest : public ::testing::Test {
protected:
    WindowsBatchTest() {
        std::random_device random;
        Scratch = fs::temp_directory_path() / ("varnel-test-" + std::to_string(random()));
        fs::create_directories(Scratch / "files");
        PreviousFolder = fs::current_path();
        fs::current_path(Scratch);
        SetEnvironmentVariableW(L"VARNEL_RECORD", (Scratch / "record.txt").wstring().c_str());
        SetEnvironmentVariableW(L"VARNEL_RECORD_EXIT", nullptr);
    }
    ~WindowsBatchTest() override {
        SetEnvironmentVariableW(L"VARNEL_RECORD", nullptr);
        SetEnvironmentVariableW(L"VARNEL_RECORD_STDERR", nullptr);
        fs::current_path(PreviousFolder);
        std::error_code ignored;
        fs::remove_all(Scratch, ignored);
    }

    // Files whose names the Windows command processor would have changed or split.
    struct NamedFile {
        const char* Name;
        const char* Base;
    };
    static constexpr NamedFile Files[] = {
        {"with space.txt", "with space"},
        {"trip.final.jpg", "trip.final"},
        {"this & that.txt", "this & that"},
        {"%PATH%.txt", "%PATH%"},
        {"caret^.txt", "caret^"},
        {"copy (1).txt", "copy (1)"},
        {"wow!.txt", "wow!"},
    };

    std::string Folder() const { return (Scratch / "files").string(); }

    void QueueFiles(VarnelFrame& frame) const {
        std::vector<wxString> paths;
        for (const auto& file : Files) {
            const fs::path path = Scratch / "files" / file.Name;
            std::ofstream(path) << file.Name;
            paths.push_back(wxString(path.wstring()));
        }
        DropFiles(*wxWindow::FindWindowById(VarnelFrame::ID_TEXTCTRL1, &frame), paths);
    }

    fs::path Scratch;
    fs::path PreviousFolder;
};

TEST_F(WindowsBatchTest, TheArchiverGetsTheLoggedWordsLiterallyAndTheLogEndsLinesWithCrLf) {
    FrameFixture fixture;
    QueueFiles(fixture.Frame());
    MessageBoxCatcher boxes;
    ClickStart(fixture.Frame());

    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Message, "Batch-Compression Done!");

    const auto runs = RecordedRuns(Scratch / "record.txt");
    const std::string log = ReadBytes(Scratch / "command.txt");
    std::istringstream logLines(log);
    ASSERT_EQ(runs.size(), std::size(Files));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const NamedFile& file = Files[i];
        SCOPED_TRACE(file.Name);
        const std::string archive = Folder() + "\\" + file.Base;
        const std::string path = Folder() + "\\" + file.Name;
        const std::string expectedLine =
            "\"7z.exe a \"" + archive + "\" -mx5 -m0=LZMA2 -t7z \"" + path + "\"\"";

        std::string logged;
        std::getline(logLines, logged, '\n');
        EXPECT_EQ(logged, expectedLine + "\r");

        const std::vector<std::string> expectedWords = {"7z.exe",    "a",    archive, "-mx5",
                                                        "-m0=LZMA2", "-t7z", path};
        ASSERT_EQ(runs[i].size(), expectedWords.size() + 1) << "the raw line, then the words";
        EXPECT_EQ(runs[i][0], expectedLine.substr(1, expectedLine.size() - 2))
            << "the line less its outer quotes, nothing expanded";
        EXPECT_EQ(std::vector<std::string>(runs[i].begin() + 1, runs[i].end()), expectedWords);
    }
}

TEST_F(WindowsBatchTest, TheShutdownRunsTheShutdownBesideTheProgramAndClosesTheWindow) {
    FrameFixture fixture;
    QueueFiles(fixture.Frame());
    fixture.Find<wxCheckBox>("ID_CHECKBOX1").SetValue(true);
    MessageBoxCatcher boxes;
    ClickStart(fixture.Frame());

    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_TRUE(IsScheduledForDeletion(fixture.Frame()));
    const auto runs = RecordedRuns(Scratch / "record.txt");
    ASSERT_EQ(runs.size(), std::size(Files) + 1);
    const std::vector<std::string> shutdown = {
        "shutdown -s -f -t 120", "shutdown", "-s", "-f", "-t", "120"};
    EXPECT_EQ(runs.back(), shutdown) << "our recording shutdown.exe ran, not the system's";
}

TEST_F(WindowsBatchTest, AFailingArchiverIsReportedByNameWithWhatItSaid) {
    SetEnvironmentVariableW(L"VARNEL_RECORD_EXIT", L"2");
    SetEnvironmentVariableW(L"VARNEL_RECORD_STDERR", L"first line\nCommand Line Error: refused\n");
    FrameFixture fixture;
    QueueFiles(fixture.Frame());
    MessageBoxCatcher boxes;
    ClickStart(fixture.Frame());

    ASSERT_EQ(boxes.Boxes.size(), 1u);
    const wxString expectedStart =
        wxString::Format("Batch-Compression Done!\n\n%zu of %zu files could not be compressed:\n",
                         std::size(Files), std::size(Files));
    EXPECT_TRUE(boxes.Boxes[0].Message.StartsWith(expectedStart)) << boxes.Boxes[0].Message;
    EXPECT_NE(boxes.Boxes[0].Message.Find("%PATH%.txt: Command Line Error: refused\n"), wxNOT_FOUND)
        << boxes.Boxes[0].Message;
}

} // namespace
