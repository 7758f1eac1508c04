// The batch on Windows (under Wine in CI): the real window, the Windows
// command processor, and recording stand-ins: 7z.exe beside the test
// program, where the window looks first, and shutdown.exe in the system
// folder of the lane's Wine prefix (scripts/test-windows puts it there).

#include "GuiSupport.h"
#include "platform/CommandRunner.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <windows.h>
#include <wx/checkbox.h>

namespace fs = std::filesystem;

namespace {

// Asking about module nullptr names the running executable, so the answer does not depend on the
// current folder, which the fixture changes. It ends without a separator; callers add their own.
std::wstring OwnFolder() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path().wstring();
}

// Asks Windows for the folder instead of spelling it out, so that the path follows the Wine prefix
// the test runs in.
std::wstring SystemShutdown() {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\shutdown.exe";
}

// The recorder writes UTF-8, so wide paths must become the same bytes before they can be compared
// with a recorded line.
std::string Utf8(const std::wstring& text) {
    return fs::path(text).u8string();
}

// For paths, whose case may depend on how a program was started. The copies are lowered in place.
// The cast to unsigned char is needed because tolower is undefined for the negative values that
// UTF-8 bytes above 0x7F have as a signed char.
bool SameIgnoringCase(std::string a, std::string b) {
    for (auto* text : {&a, &b}) {
        for (char& c : *text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return a == b;
}

// Binary mode keeps carriage returns, which the log test looks for. A file that does not exist
// reads as an empty string.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Blocks of lines separated by an empty line, as the recorder writes them.
std::vector<std::vector<std::string>> RecordedRuns(const fs::path& record) {
    // Starts with one empty run so that back() is valid from the first line on. Every empty line
    // opens another, so "path, raw, word, empty" gives one full run and one empty one, and the
    // latter is dropped at the end. An empty or absent record therefore gives no runs at all. A
    // recorded word that is itself empty would split its run.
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
        // Must be read before the move into Scratch, since the destructor goes back to it.
        PreviousFolder = fs::current_path();
        fs::current_path(Scratch);
        SetEnvironmentVariableW(L"VARNEL_RECORD", (Scratch / "record.txt").wstring().c_str());
        // A null value deletes the variable, so the recorder exits 0. The destructor does not
        // clear this one; doing it here keeps the 2 of the failing-archiver test out of the next
        // test.
        SetEnvironmentVariableW(L"VARNEL_RECORD_EXIT", nullptr);
    }
    ~WindowsBatchTest() override {
        SetEnvironmentVariableW(L"VARNEL_RECORD", nullptr);
        SetEnvironmentVariableW(L"VARNEL_RECORD_STDERR", nullptr);
        // Leaves Scratch before removing it, because Windows does not delete a folder that is a
        // process's current one.
        fs::current_path(PreviousFolder);
        // The overload with an error code does not throw for a file that cannot be removed; an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(Scratch, ignored);
    }

    // Files whose names the Windows command processor would have changed or split.
    struct NamedFile {
        const char* Name;
        // The name less its last extension only: "trip.final.jpg" keeps "trip.final". The archive
        // is named after it.
        const char* Base;
    };
    // The order counts: the tests compare run number i with entry number i.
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
            // The temporary stream closes at the end of this statement, so each file is complete
            // before the drop.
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

    // Read straight after the click, so the batch must have ended by the time ClickStart returns.
    const auto runs = RecordedRuns(Scratch / "record.txt");
    const std::string log = ReadBytes(Scratch / "command.txt");
    std::istringstream logLines(log);
    // Stops the test here on a mismatch, as the loop runs over the record and would index past
    // Files if there were more runs than names.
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
        // getline removes the line feed only, so the carriage return before it is still the last
        // character.
        EXPECT_EQ(logged, expectedLine + "\r");

        const std::vector<std::string> expectedWords = {"7z.exe",    "a",    archive, "-mx5",
                                                        "-m0=LZMA2", "-t7z", path};
        // Two lines plus seven words make nine for each run.
        ASSERT_EQ(runs[i].size(), expectedWords.size() + 2)
            << "the program's path, the raw line, then the words";
        EXPECT_TRUE(SameIgnoringCase(runs[i][0], Utf8(OwnFolder() + L"\\7z.exe"))) << runs[i][0];
        EXPECT_EQ(runs[i][1], expectedLine.substr(1, expectedLine.size() - 2))
            << "the line less its outer quotes, nothing expanded";
        EXPECT_EQ(std::vector<std::string>(runs[i].begin() + 2, runs[i].end()), expectedWords);
    }
}

// Recorders named 7z.exe and shutdown.exe, planted in the working folder,
// where CreateProcess would look before the system folder and PATH.
void PlantRecordersHere() {
    // Each copy is the recorder itself, so a planted program that ran would betray itself by the
    // path on its run's first line. Nothing named varnel-missing.exe is put anywhere else.
    for (const wchar_t* name : {L"7z.exe", L"shutdown.exe", L"varnel-missing.exe"}) {
        fs::copy_file(OwnFolder() + L"\\7z.exe", fs::current_path() / name,
                      fs::copy_options::overwrite_existing);
    }
}

TEST_F(WindowsBatchTest, TheShutdownIsTheSystemFoldersAndNoPlantedProgramRuns) {
    const fs::path standIn = fs::path(OwnFolder()).parent_path() / "system-stand-ins/shutdown.exe";
    // Has to be an assertion that stops the test: with any other program there, the ticked box
    // would really shut the system down.
    ASSERT_EQ(ReadBytes(SystemShutdown()), ReadBytes(standIn))
        << "the system folder's shutdown.exe must be the recorder before the box is ticked";
    PlantRecordersHere();
    FrameFixture fixture;
    QueueFiles(fixture.Frame());
    fixture.Find<wxCheckBox>("ID_CHECKBOX1").SetValue(true);
    MessageBoxCatcher boxes;
    ClickStart(fixture.Frame());

    // With the shutdown box ticked no message is shown; the window closes itself instead.
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_TRUE(IsScheduledForDeletion(fixture.Frame()));
    const auto runs = RecordedRuns(Scratch / "record.txt");
    // Seven archives and then the shutdown, which is the last run.
    ASSERT_EQ(runs.size(), std::size(Files) + 1);
    for (std::size_t i = 0; i < std::size(Files); ++i) {
        EXPECT_TRUE(SameIgnoringCase(runs[i][0], Utf8(OwnFolder() + L"\\7z.exe")))
            << "the 7z.exe beside the program ran, not the planted one: " << runs[i][0];
    }
    // The raw line followed by its five words. The path before them is compared apart, without
    // regard to case.
    const std::vector<std::string> shutdown = {
        "shutdown -s -f -t 120", "shutdown", "-s", "-f", "-t", "120"};
    ASSERT_FALSE(runs.back().empty());
    EXPECT_TRUE(SameIgnoringCase(runs.back()[0], Utf8(SystemShutdown())))
        << "the system folder's shutdown.exe ran, not the planted one: " << runs.back()[0];
    EXPECT_EQ(std::vector<std::string>(runs.back().begin() + 1, runs.back().end()), shutdown);
}

TEST_F(WindowsBatchTest, AProgramMissingBesideVarnelAndOnPathIsNotTakenFromTheCurrentFolder) {
    PlantRecordersHere();
    SystemCommandRunner runner;
    const CommandOutcome outcome = runner.Run("\"varnel-missing.exe a b\"", {});

    EXPECT_EQ(outcome.How, CommandOutcome::Ending::NotStarted);
    // The code that command shells use for a command that was not found.
    EXPECT_EQ(outcome.Code, 127);
    EXPECT_NE(
        outcome.Message.find("varnel-missing.exe not found beside Varnel (" + Utf8(OwnFolder())),
        std::string::npos)
        << outcome.Message;
    EXPECT_NE(outcome.Message.find("on PATH"), std::string::npos) << outcome.Message;
    // Any planted recorder that ran would have created this file, whatever its name.
    EXPECT_FALSE(fs::exists(Scratch / "record.txt")) << ReadBytes(Scratch / "record.txt");
}

TEST_F(WindowsBatchTest, AFailingArchiverIsReportedByNameWithWhatItSaid) {
    SetEnvironmentVariableW(L"VARNEL_RECORD_EXIT", L"2");
    // Two lines, of which the box is expected to show the last one after the file's name.
    SetEnvironmentVariableW(L"VARNEL_RECORD_STDERR", L"first line\nCommand Line Error: refused\n");
    FrameFixture fixture;
    QueueFiles(fixture.Frame());
    MessageBoxCatcher boxes;
    ClickStart(fixture.Frame());

    ASSERT_EQ(boxes.Boxes.size(), 1u);
    // Every run exits 2, so this reads "7 of 7 files".
    const wxString expectedStart =
        wxString::Format("Batch-Compression Done!\n\n%zu of %zu files could not be compressed:\n",
                         std::size(Files), std::size(Files));
    EXPECT_TRUE(boxes.Boxes[0].Message.StartsWith(expectedStart)) << boxes.Boxes[0].Message;
    EXPECT_NE(boxes.Boxes[0].Message.Find("%PATH%.txt: Command Line Error: refused\n"), wxNOT_FOUND)
        << boxes.Boxes[0].Message;
}

} // namespace
