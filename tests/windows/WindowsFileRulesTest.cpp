// Windows' own rules for files, through the real window and our 7z.exe
// beside it: names that Win32 path parsing would change (a trailing dot or
// space beside the name without it), device names, a path longer than
// MAX_PATH, a file another program holds without sharing, a 7z.exe killed
// mid-write, and the temporary archives that killed runs of older versions
// left. The files are made through extended-length paths;
// check-real-pair.sh reads the archives of literal names back with Linux's
// 7zz and compares each entry with the file of its name. Wine does not
// enforce MAX_PATH, so the long path passes here either way; the rule
// itself is tested in ExtendedLengthPathTest.

#include "GuiSupport.h"
#include "batch/BatchRun.h"
#include "batch/CompletionMessage.h"
#include "platform/CommandRunner.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#include <wx/textctrl.h>

namespace fs = std::filesystem;

namespace {

std::wstring Literal(const fs::path& path) {
    return L"\\\\?\\" + fs::absolute(path).wstring();
}

// CREATE_ALWAYS empties a file that is already there. The handle is closed before the last check,
// so a failed write does not leave the file locked. A failed ASSERT returns from this helper only,
// and the calling test goes on.
void WriteLiterally(const fs::path& path, const std::string& content) {
    const HANDLE file = CreateFileW(Literal(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path.u8string() << " " << GetLastError();
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, content.size());
}

// Asks for attributes instead of opening the file, so the answer needs no access to the content. A
// folder counts as existing too.
bool ExistsLiterally(const fs::path& path) {
    return GetFileAttributesW(Literal(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Gives an empty path when the variable is not set. Callers must check for that before they create
// anything, or the files would land relative to the current folder.
fs::path TestFolder(const char* name) {
    const char* folder = std::getenv("VARNEL_PAIR_FOLDER");
    return folder == nullptr ? fs::path() : fs::u8path(folder) / name;
}

wxString Text(const fs::path& path) {
    return wxString(path.wstring());
}

TEST(LiteralNamesTest, ADroppedFolderQueuesEveryNameAsItIsAndDeviceNamesAreRefused) {
    const fs::path folder = TestFolder("literal");
    ASSERT_FALSE(folder.empty()) << "the script names the folder";
    fs::create_directories(folder);
    // Each REAL file has a DECOY whose name is what Win32 parsing would make of the real one.
    // Their contents differ, so an archive shows which of the two was read.
    const struct {
        const wchar_t* Name;
        const char* Content;
    } files[] = {
        {L"notes.", "REAL notes with a dot"},
        {L"notes", "DECOY notes"},
        {L"memo ", "REAL memo with a space"},
        {L"memo", "DECOY memo"},
        {L"aux.txt", "aux"},
        {L"con.doc", "con"},
        {L"nul.txt", "nul"},
        {L"com1.txt", "com1"},
        {L"lpt1.log", "lpt1"},
    };
    for (const auto& file : files) {
        WriteLiterally(folder / file.Name, file.Content);
    }
    fs::path deep = folder;
    // 300 characters is well beyond MAX_PATH, which is 260.
    while (deep.wstring().size() < 300) {
        deep /= L"a-folder-with-a-long-name";
    }
    // CreateDirectoryW makes just the last folder of a path, so the levels are made one at a time,
    // from the outermost to deep. It also fails for a folder that exists, so this test needs a
    // fresh one.
    ASSERT_TRUE(CreateDirectoryW(Literal(folder / L"a-folder-with-a-long-name").c_str(), nullptr));
    for (fs::path step = folder / L"a-folder-with-a-long-name"; step != deep;) {
        step /= L"a-folder-with-a-long-name";
        ASSERT_TRUE(CreateDirectoryW(Literal(step).c_str(), nullptr)) << GetLastError();
    }
    WriteLiterally(deep / L"long.txt", "deep down");

    FrameFixture fixture;
    DropFiles(*wxWindow::FindWindowById(VarnelFrame::ID_TEXTCTRL1, &fixture.Frame()),
              {Text(folder)});
    const wxString list = static_cast<wxTextCtrl*>(
                              wxWindow::FindWindowById(VarnelFrame::ID_TEXTCTRL1, &fixture.Frame()))
                              ->GetValue();
    for (const auto& file : files) {
        // The line feed makes this a search for a whole line. Without it, "notes" would be found
        // within "notes." and a missing decoy would go unnoticed.
        EXPECT_NE(list.Find(Text(folder / file.Name) + "\n"), wxNOT_FOUND)
            << "not queued: " << fs::path(file.Name).u8string() << "\n"
            << list;
    }
    EXPECT_NE(list.Find(Text(deep / L"long.txt")), wxNOT_FOUND) << list;
    MessageBoxCatcher boxes;
    ClickStart(fixture.Frame());

    ASSERT_EQ(boxes.Boxes.size(), 1u);
    const wxString& box = boxes.Boxes[0].Message;
    // Ten files are the nine in the list and long.txt; the five refused are those with device
    // names.
    EXPECT_TRUE(box.StartsWith("Batch-Compression Done!\n\n5 of 10 files could not be compressed:"))
        << box;
    for (const char* device : {"aux", "con", "nul", "com1", "lpt1"}) {
        // The archive takes the name without its extension, so "aux.txt" would become "aux.7z",
        // still a device name to Windows.
        const std::string archive = std::string(device) + ".7z";
        EXPECT_NE(box.Find(": " + archive + " is a name Windows keeps for a device"), wxNOT_FOUND)
            << box;
        EXPECT_FALSE(ExistsLiterally(folder / archive)) << "nothing is written for " << device;
    }
    // Three archives for four files: "notes." and "notes" both lead to notes.7z, while the space
    // in "memo " is part of the name and keeps its archive apart from memo.7z.
    for (const wchar_t* archive : {L"notes.7z", L"memo .7z", L"memo.7z"}) {
        EXPECT_TRUE(ExistsLiterally(folder / archive)) << fs::path(archive).u8string();
    }
    EXPECT_TRUE(ExistsLiterally(deep / L"long.7z"));
}

TEST(SharingViolationTest, AFileAnotherProgramHoldsWithoutSharingIsNamedAsSuch) {
    const fs::path folder = TestFolder("held");
    ASSERT_FALSE(folder.empty()) << "the script names the folder";
    fs::create_directories(folder);
    WriteLiterally(folder / "input.txt", "held by another program");
    WriteLiterally(folder / "other.txt", "free");
    SystemCommandRunner runner;
    // The archive is given without an extension; 7z.exe adds .7z, so "archive" here is the
    // "archive.7z" held below.
    const auto line = [&](const char* archive, const char* file) {
        return "\"7z.exe a \"" + (folder / archive).u8string() + "\" -t7z \"" +
               (folder / file).u8string() + "\"\"";
    };
    // Makes archive.7z from the other file first, so that the second round has an existing archive
    // to hold.
    ASSERT_TRUE(runner.Run(line("archive", "other.txt"), {}).Succeeded());
    for (const char* held : {"input.txt", "archive.7z"}) {
        SCOPED_TRACE(held);
        const std::string heldPath = (folder / held).u8string();
        // A share mode of 0 makes every other attempt to open the file fail for as long as this
        // handle is open. The first round blocks the input, the second the archive to be updated.
        const HANDLE holder = CreateFileW(Literal(folder / held).c_str(), GENERIC_READ, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        const CommandOutcome outcome = runner.Run(line("archive", "input.txt"), {});
        // Closed before the checks, so that the next round starts with neither file held.
        CloseHandle(holder);
        EXPECT_EQ(outcome.Code, 2);
        EXPECT_EQ(outcome.Message,
                  "ERROR: " + heldPath + ": another program has " + heldPath + " open");
    }
}

// The process of 7z.exe that this program started, once there is one.
DWORD ChildArchiver() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0;
         more = Process32NextW(snapshot, &entry)) {
        // Matching the parent as well as the name keeps a 7z.exe started by some other program
        // from being killed. 0 is returned when there is no match.
        if (entry.th32ParentProcessID == GetCurrentProcessId() &&
            _wcsicmp(entry.szExeFile, L"7z.exe") == 0) {
            found = entry.th32ProcessID;
        }
    }
    CloseHandle(snapshot);
    return found;
}

// Whether a run's new archive, not yet named, lies in the folder and holds bytes.
bool NewArchiveHoldsBytes(const fs::path& folder) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        const std::wstring name = entry.path().filename().wstring();
        // Searching backwards from position 0 can match at the start only, so this tests for a
        // prefix.
        if (name.rfind(L".varnel-", 0) == 0 && entry.file_size(ignored) > 0) {
            return true;
        }
    }
    return false;
}

// What a user does from another console: taskkill /F on 7z.exe, once it is
// writing the new archive.
void TaskkillWhenItWrites(const fs::path& folder, DWORD& killed) {
    // Bounds the wait, so that the test's join returns even if 7z.exe never starts; killed then
    // keeps its 0. A steady clock is not moved by changes to the system time.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    DWORD child = 0;
    while ((child = ChildArchiver()) == 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (child == 0) {
        return;
    }
    // Under Wine the new archive does not always show before the run ends;
    // 600 ms is then long enough to be writing and too short to finish.
    const auto latest = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    // Ends at the first bytes or at the deadline, whichever comes first, and the kill follows in
    // both cases.
    while (!NewArchiveHoldsBytes(folder) && std::chrono::steady_clock::now() < latest) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring program = std::wstring(system) + L"\\taskkill.exe";
    // Not const, because CreateProcessW may write into the command line it is given.
    std::wstring line = L"taskkill /F /PID " + std::to_wstring(child);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                       nullptr, nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, 60000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        // Says that taskkill was started for this process, not that it succeeded; the test judges
        // that by the batch's outcome.
        killed = child;
    }
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller who
// needs content must check for it.
std::string ReadLiterally(const fs::path& path) {
    std::string bytes;
    const HANDLE file = CreateFileW(Literal(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return bytes;
    }
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
}

std::vector<std::wstring> NamesIn(const fs::path& folder) {
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().wstring());
    }
    // Folders are listed in no promised order; sorting lets two listings be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs our 7z.exe beside this program on one line and waits for it.
DWORD RunArchiver(std::wstring line) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring program = (fs::path(self).parent_path() / L"7z.exe").wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
        // Sets a failure to start apart from the archiver's own small exit codes: error 2, file
        // not found, comes back as 1002.
        return 1000 + GetLastError();
    }
    // The exit code is final only once the process has ended; asked earlier, Windows answers
    // STILL_ACTIVE.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// RunBatch reports to a BatchProgress; here nobody watches, so every report is dropped.
class QuietProgress : public BatchProgress {
public:
    void BatchStarting(std::size_t) override {}
    void FileStarting(std::size_t) override {}
    void Waiting() override {}
};

// The parameter is the archive type as the window's choice numbers it: 0 for 7z, 1 for zip.
class KilledArchiverTest : public ::testing::TestWithParam<int> {};

TEST_P(KilledArchiverTest, TaskkillMidWriteKeepsTheOldArchiveLeavesNothingAndNamesTheFile) {
    const bool zip = GetParam() == 1;
    const fs::path folder = TestFolder(zip ? "killed-zip" : "killed-7z");
    ASSERT_FALSE(folder.empty()) << "the script names the folder";
    fs::create_directories(folder);
    // Shares its base name with big.txt, so both belong in the same archive. Packing this one
    // first gives the killed run an old archive to lose.
    WriteLiterally(folder / "big.doc", "the archive's first entry");
    // Deflate runs several times faster than LZMA2: its run needs more input
    // to be still writing when the kill comes, however loaded the machine.
    const std::size_t size = (zip ? 192u : 48u) << 20;
    std::string text;
    for (unsigned long long line = 0; text.size() < size; ++line) {
        text += "line " + std::to_string(line * 7919 % 100003) + " of a log that goes on\n";
    }
    WriteLiterally(folder / "big.txt", text);
    const fs::path archive = folder / (zip ? "big.zip" : "big.7z");
    ASSERT_EQ(RunArchiver(L"7z.exe a \"" + (folder / "big").wstring() + L"\" " +
                          (zip ? L"-tzip" : L"-t7z") + L" \"" + (folder / "big.doc").wstring() +
                          L"\""),
              0u);
    const std::string before = ReadLiterally(archive);
    // Without content here, the comparison at the end could pass on two failed reads.
    ASSERT_FALSE(before.empty());
    // Taken once the inputs and the old archive are in place, so any name added later is a
    // leftover.
    const std::vector<std::wstring> namesBefore = NamesIn(folder);

    // The window's own batch and box, with the system's runner; a window
    // adds nothing here but its choices.
    wxArrayString queue;
    queue.Add(Text(folder / "big.txt"));
    SystemCommandRunner runner;
    QuietProgress progress;
    DWORD killed = 0;
    // Started before the batch, because RunBatch keeps this thread busy until the archiver has
    // ended. std::ref is needed since std::thread copies its arguments, and killed would otherwise
    // stay 0 here.
    std::thread killer(TaskkillWhenItWrites, folder, std::ref(killed));
    // The log goes to the parent folder, where it cannot show up in the listing that is compared
    // below.
    const BatchOutcome outcome =
        RunBatch(queue, SwitchesFromSelections(GetParam(), 4, 1), runner, progress,
                 (folder.parent_path() / "command.txt").string());
    // killed may be read only after this, as the other thread writes it.
    killer.join();
    const wxString box = CompletionMessage(outcome);

    ASSERT_NE(killed, 0u) << "7z.exe never ran, or taskkill could not be started";
    EXPECT_TRUE(
        box.StartsWith("Batch-Compression Done!\n\n1 of 1 files could not be compressed:\n" +
                       Text(folder / "big.txt") + ": "))
        << box;
    // Compared inside EXPECT_TRUE so that a failure does not print the archives' binary content.
    EXPECT_TRUE(ReadLiterally(archive) == before) << "the old archive changed";
    EXPECT_EQ(NamesIn(folder), namesBefore) << "something was left beside the archive";
}

INSTANTIATE_TEST_SUITE_P(Types, KilledArchiverTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SevenZip" : "Zip"; });

TEST(StaleTemporaryArchiveTest, ARunRemovesTheOnesNoLiveRunHoldsAndNothingElse) {
    const fs::path folder = TestFolder("stale");
    ASSERT_FALSE(folder.empty()) << "the script names the folder";
    fs::create_directories(folder);
    WriteLiterally(folder / "a.txt", "text");
    // The first two names have 16 hexadecimal digits between prefix and extension; the third has
    // the same prefix and extension but other text between them.
    const fs::path stale = folder / ".varnel-0123456789abcdef.tmp";
    const fs::path live = folder / ".varnel-fedcba9876543210.tmp";
    const fs::path unlike = folder / ".varnel-not-ours.tmp";
    for (const auto& path : {stale, live, unlike}) {
        WriteLiterally(path, "half an archive");
    }
    // Held as a run holds its own: open for writing, shared with everyone.
    const HANDLE running = CreateFileW(Literal(live).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    // No type switch is given, and the archive is still expected as a.7z.
    const DWORD code = RunArchiver(L"7z.exe a \"" + (folder / "a").wstring() + L"\" \"" +
                                   (folder / "a.txt").wstring() + L"\"");
    // Must stay open until the archiver has ended; closed sooner, the file would be as stale as
    // the first.
    CloseHandle(running);

    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(ExistsLiterally(stale)) << "left by a run that ended";
    // The handle shares deletion, so a plain delete would have gone through. That the file is
    // still there means the run told it apart from the stale one.
    EXPECT_TRUE(ExistsLiterally(live)) << "a live run's file is left alone";
    EXPECT_TRUE(ExistsLiterally(unlike)) << "only names a run gives are removed";
    EXPECT_TRUE(ExistsLiterally(folder / "a.7z"));
}

} // namespace
