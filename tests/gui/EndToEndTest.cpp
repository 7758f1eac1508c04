// A user's whole session once, with nothing stood in for: a drop of a tree,
// a real click, the platform's command processor and the built archiver.
// Only the system's shutdown is replaced, by a recorder first on PATH.

#include "GuiSupport.h"
#include "IndependentReaders.h"
#include "ScopedEnvironment.h"
#include "ScratchFolder.h"
#include "Subprocess.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

namespace fs = std::filesystem;

namespace {

// The archive's path is relative to the dropped folder too, so both members are joined to the same
// tree.
struct TreeFile {
    std::string Relative; // below the dropped folder
    std::string Archive;  // expected beside it
};

// The archive takes the place of the last extension only, so trip.final.jpg gives trip.final.7z. A
// name without an extension gets .7z added, and the leading dot of .profile does not count as the
// start of one. Several names would run a command if a shell ever interpreted them.
const TreeFile TreeFiles[] = {
    {"plain.txt", "plain.7z"},
    {"with space.txt", "with space.7z"},
    {"trip.final.jpg", "trip.final.7z"},
    {"README", "README.7z"},
    {".profile", ".profile.7z"},
    {"Grüße aus Köln.txt", "Grüße aus Köln.7z"},
    {"$(touch PWNED).txt", "$(touch PWNED).7z"},
    {"`touch PWNED`.txt", "`touch PWNED`.7z"},
    {"a;touch PWNED.txt", "a;touch PWNED.7z"},
    {"this & that.txt", "this & that.7z"},
    {"%PATH%.txt", "%PATH%.7z"},
    {"sub folder/deeper/nested.md", "sub folder/deeper/nested.7z"},
};

// A newline at the end of the text adds no empty line, so the number of lines can be compared with
// the number of files.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Names with a dot are skipped because the tree's own files and archives all have one and several
// contain the searched word. A shell that ran the command inside "$(touch PWNED).txt" would leave
// a plain PWNED, which has none.
std::vector<std::string> NamesContaining(const fs::path& root, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (name.find(part) != std::string::npos && name.find('.') == std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// Sends real pointer input to the centre of the window, so the window must be on top and the move
// handled before the button is pressed. The click is only sent here; the program reacts to it when
// the caller next waits.
void ClickWithTheMouse(wxWindow& window) {
    window.GetParent()->Raise();
    ProcessPendingWork();
    wxUIActionSimulator mouse;
    const wxRect onScreen = window.GetScreenRect();
    mouse.MouseMove(onScreen.GetLeft() + onScreen.GetWidth() / 2,
                    onScreen.GetTop() + onScreen.GetHeight() / 2);
    ProcessPendingWork();
    mouse.MouseClick();
}

TEST(EndToEnd, ADroppedTreeIsCompressedFileByFileAndThenTheShutdownIsOrdered) {
    ScratchFolder scratch;
    const fs::path tree = scratch.Path() / "tree";
    for (const auto& file : TreeFiles) {
        scratch.Write("tree/" + file.Relative, "content of " + file.Relative + "\n");
    }
    fs::create_directory(scratch.Path() / "bin");
    fs::copy_file(RECORDER_PATH, scratch.Path() / "bin" / "shutdown");
    // The scratch folder's bin comes first in the search, so the name shutdown finds the recorder
    // copied there, while all other programs are still found in the usual places.
    const ScopedEnvironment path("PATH", (scratch / "bin") + ":" + std::getenv("PATH"));
    const ScopedEnvironment record("VARNEL_RECORD", scratch / "shutdown-record");
    // The command log is written to the working folder, and this is what puts it where it is read
    // back below.
    const WorkingFolder here(scratch.Path());

    FrameFixture fixture;
    // The window may be deleted during the wait for the batch. A weak reference turns null then,
    // where a plain one would point at freed memory.
    wxWeakRef<VarnelFrame> frame(&fixture.Frame());
    DropFiles(fixture.FileList(), {FromBytes(tree.string())});
    // Converted with the file name conversion, so the lines have the same bytes as the paths on
    // disk and can be compared with them directly.
    const std::vector<std::string> queue = LinesOf(std::string(
        wxStaticCast(&fixture.FileList(), wxTextCtrl)->GetValue().mb_str(*wxConvFileName)));
    ASSERT_EQ(queue.size(), std::size(TreeFiles));
    fixture.Find<wxCheckBox>("ID_CHECKBOX1").SetValue(true);

    MessageBoxCatcher boxes;
    ClickWithTheMouse(fixture.Find<wxButton>("ID_START_COMP"));
    // Either state means that the window has closed: already deleted, or still waiting for it.
    const bool closed = WaitUntil([&] { return !frame || IsScheduledForDeletion(*frame); }, 60000);
    ASSERT_TRUE(closed) << "the batch did not end by closing the window";
    // The message is evaluated only when the expectation fails, and then there is at least one
    // box, so front() is never called on an empty list.
    EXPECT_TRUE(boxes.Boxes.empty()) << boxes.Boxes.front().Message;

    for (const auto& file : TreeFiles) {
        SCOPED_TRACE(file.Relative);
        const std::string archive = (tree / file.Archive).string();
        ASSERT_TRUE(fs::is_regular_file(archive));
        EXPECT_TRUE(TestsCleanWith7zz(archive));
        // The archive stores the file under its bare name, so even the nested file is extracted
        // without its folders.
        const std::string name = fs::path(file.Relative).filename().string();
        EXPECT_EQ(ExtractWith7zz(archive, name), "content of " + file.Relative + "\n");
    }
    EXPECT_TRUE(NamesContaining(scratch.Path(), "PWNED").empty());

    // One line per queued file, in queue order, each the line that ran.
    const std::vector<std::string> logged = LinesOf(ReadFile(scratch / "command.txt"));
    ASSERT_EQ(logged.size(), queue.size());
    for (std::size_t i = 0; i < queue.size(); ++i) {
        SCOPED_TRACE(queue[i]);
        // The order of the queue within the tree is not fixed, so the table row is found through
        // the queued path and not by its position.
        const auto file =
            std::find_if(std::begin(TreeFiles), std::end(TreeFiles),
                         [&](const TreeFile& f) { return tree / f.Relative == queue[i]; });
        ASSERT_NE(file, std::end(TreeFiles));
        // The archive named in the table, its folder joined with a backslash, ".7z" left to the
        // type.
        const fs::path archive = tree / file->Archive;
        const std::string name = archive.filename().string();
        // Cutting three characters removes ".7z": for the nested file the argument ends in
        // "deeper\nested".
        const std::string argument =
            archive.parent_path().string() + "\\" + name.substr(0, name.size() - 3);
        // None of the choices was touched, so this line also shows what the defaults stand for:
        // Normal gives -mx5, LZMA2 gives -m0=LZMA2 and 7zip gives -t7z.
        EXPECT_EQ(logged[i],
                  "\"7z.exe a \"" + argument + "\" -mx5 -m0=LZMA2 -t7z \"" + queue[i] + "\"\"");
    }

    // The record holds the path of the program found, then the words it was started with, one on
    // each line, and an empty line. Comparing the whole text also proves that the shutdown was
    // ordered only once.
    const std::string shutdownRecord = ReadFile(scratch / "shutdown-record");
    EXPECT_EQ(shutdownRecord, (scratch / "bin/shutdown") + "\nshutdown\n-P\n+2\n\n");
}

} // namespace
