/*
 * Drops files, folders, links and odd entries on the window's file list and checks the text it
 * shows afterwards. Each test writes what it needs into a scratch folder, passes the paths to the
 * list, and compares its lines with the paths expected. What a drop leaves out does not appear in
 * the list, so the tests for that also run two batches with a runner that executes nothing, and
 * read the completion boxes: the first must name what was left out, the second must not repeat it.
 */
#include "GuiSupport.h"
#include "ScratchFolder.h"
#include "StandInArchive.h"
#include "platform/CommandRunner.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

namespace fs = std::filesystem;

namespace {

// Permissions hold for root only through another user: the drop runs with
// the effective user nobody when the tests run as root.
class ActingAsAnotherUser {
public:
    // Switches only when the tests run as root; for an ordinary user the file permissions already
    // apply and nothing changes. The flag tells the destructor whether there is anything to undo.
    ActingAsAnotherUser() : Switched(geteuid() == 0) {
        if (Switched && seteuid(65534) != 0) {
            throw std::runtime_error("cannot act as nobody");
        }
    }
    ~ActingAsAnotherUser() {
        if (Switched) {
            // Only the effective user was changed, so the process may still return to root. The
            // clean-up after the scope depends on that.
            [[maybe_unused]] const int back = seteuid(0);
        }
    }

private:
    bool Switched;
};

// Runs nothing; leaves the archive the line names.
class NothingRuns : public CommandRunner {
public:
    // Reports success for every line, so a completion box can hold nothing but what the drops left
    // out.
    CommandOutcome Run(const std::string& line, const WhileWaiting&) override {
        WriteTheArchiveOfTheLine(line);
        return CommandOutcome::Exited(0);
    }
    CommandOutcome OrderShutdown() override { return CommandOutcome::NotFound(); }
};

class DropTest : public ::testing::Test {
protected:
    wxTextCtrl& List() const { return *wxStaticCast(&Fixture.FileList(), wxTextCtrl); }
    void Drop(const std::vector<wxString>& paths) const { DropFiles(List(), paths); }
    wxString Path(const std::string& relative) const { return FromBytes(Scratch / relative); }

    // The texts of the boxes that end two batches in a row, run by a runner
    // that only leaves each archive.
    std::vector<wxString> BoxesOfTwoBatches() {
        NothingRuns runner;
        Fixture.Frame().UseCommandRunner(runner);
        MessageBoxCatcher boxes;
        const WorkingFolder here(Scratch.Path());
        ClickStart(Fixture.Frame());
        ClickStart(Fixture.Frame());
        std::vector<wxString> texts;
        for (const auto& box : boxes.Boxes) {
            texts.push_back(box.Message);
        }
        return texts;
    }

    ScratchFolder Scratch;
    FrameFixture Fixture;
};

// A newline at the end adds no empty line: "a\nb\n" leaves "b\n" after the first round and nothing
// after the second, which gives two lines. Text without a final newline still gives its last line,
// because BeforeFirst then returns all of it.
std::vector<wxString> Lines(const wxString& text) {
    std::vector<wxString> lines;
    wxString rest = text;
    while (!rest.empty()) {
        lines.push_back(rest.BeforeFirst('\n'));
        rest = rest.AfterFirst('\n');
    }
    return lines;
}

TEST_F(DropTest, AFileThenAnotherReadsAsTwoLines) {
    const wxString a = FromBytes(Scratch.Write("A", "a"));
    const wxString b = FromBytes(Scratch.Write("B", "b"));
    Drop({a});
    Drop({b});
    EXPECT_EQ(List().GetValue(), a + "\n" + b + "\n");
}

TEST_F(DropTest, AnEmptyDropChangesNothingAndShowsNoBusyWindow) {
    // The queue is empty, so a list rewritten from it would lose this text. That it survives shows
    // that the empty drop did not touch the list.
    List().ChangeValue("earlier text");
    const std::size_t windowsBefore = wxTopLevelWindows.GetCount();
    Drop({});
    EXPECT_EQ(wxTopLevelWindows.GetCount(), windowsBefore);
    EXPECT_EQ(List().GetValue(), "earlier text");
}

TEST_F(DropTest, EveryDropShowsABusyWindowAndReleasesEverythingAfterwards) {
    const wxString file = FromBytes(Scratch.Write("f.txt", "x"));
    // The second drop names a path that does not exist: nothing can be queued, but the busy window
    // must come and go in the same way.
    const std::vector<std::vector<wxString>> drops = {{file}, {Path("vanished")}};
    for (const auto& drop : drops) {
        SCOPED_TRACE(drop.front().utf8_str());
        const std::size_t windowsBefore = wxTopLevelWindows.GetCount();
        Drop(drop);
        // The busy window is hidden and waits to be deleted.
        EXPECT_EQ(wxTopLevelWindows.GetCount(), windowsBefore + 1);
        EXPECT_FALSE(wxIsBusy());
        EXPECT_TRUE(Fixture.Frame().IsEnabled());
        // A busy window may disable the others while it is up. Afterwards each window must be
        // usable again, unless it is the one waiting to be deleted.
        for (wxWindow* window : wxTopLevelWindows) {
            EXPECT_TRUE(window->IsEnabled() || window->IsBeingDeleted());
        }
        // Carries out the delayed deletion, which brings the number of windows back to what it was
        // before the drop.
        ProcessPendingWork();
        EXPECT_EQ(wxTopLevelWindows.GetCount(), windowsBefore);
    }
}

TEST_F(DropTest, VanishedPathsStillRewriteTheListFromTheQueue) {
    const wxString file = FromBytes(Scratch.Write("kept.txt", "x"));
    Drop({file});
    // Shows that a drop builds the whole text anew from the queue instead of adding to what is
    // displayed; otherwise the scribble would remain.
    List().ChangeValue("scribbled over");
    Drop({Path("gone.txt"), Path("gone-folder/")});
    EXPECT_EQ(List().GetValue(), file + "\n");
}

TEST_F(DropTest, ALaterDropQueuesAFileAgainButOneDropQueuesItOnce) {
    const wxString file = FromBytes(Scratch.Write("dir/inner.txt", "x"));
    Drop({file});
    Drop({file});
    EXPECT_EQ(List().GetValue(), file + "\n" + file + "\n");
    // The file is reached three times here, twice through its folder and once by itself, but adds
    // a single line. With the two earlier drops that makes three.
    Drop({Path("dir"), file, Path("dir")});
    EXPECT_EQ(Lines(List().GetValue()), std::vector<wxString>(3, file));
}

TEST_F(DropTest, FoldersGiveEveryFileOfEveryLevelAtTheirPlaceInTheDrop) {
    const wxString first = FromBytes(Scratch.Write("first.txt", "1"));
    const wxString last = FromBytes(Scratch.Write("last.txt", "2"));
    // Names starting with a dot are ordinary files here, on every level and also inside a folder
    // whose own name starts with a dot.
    const std::vector<std::string> tree = {"tree/a.txt", "tree/.hidden", "tree/sub/b.txt",
                                           "tree/sub/deeper/.c", "tree/.dot-dir/d"};
    for (const auto& file : tree) {
        Scratch.Write(file, file);
    }
    // Folders without files, whether dropped directly or found inside the tree, must add no line
    // and so do not count in the total.
    fs::create_directories(Scratch.Path() / "tree/empty-sub");
    fs::create_directories(Scratch.Path() / "empty");

    Drop({first, Path("empty"), Path("tree"), last});

    const auto lines = Lines(List().GetValue());
    // Five files of the tree and the two dropped by themselves make seven lines. This must hold
    // before the range between first and last is taken.
    ASSERT_EQ(lines.size(), tree.size() + 2);
    EXPECT_EQ(lines.front(), first);
    EXPECT_EQ(lines.back(), last);
    std::vector<wxString> middle(lines.begin() + 1, lines.end() - 1);
    std::vector<wxString> expected;
    for (const auto& file : tree) {
        expected.push_back(Path(file));
    }
    // A folder's entries come in no promised order, so only the place of the tree between its two
    // neighbours is fixed; its own files are compared sorted.
    std::sort(middle.begin(), middle.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(middle, expected);
}

TEST_F(DropTest, LinksNeitherLoopNorLeaveTheDroppedTree) {
    Scratch.Write("outside.txt", "not below a dropped folder");
    // Three traps for a walk that follows links: sub/loop leads back up to the tree that contains
    // it, one and two lead to each other, and root leads to the whole file system.
    const struct {
        const char* Tree;
        std::vector<std::pair<const char*, const char*>> FolderLinks; // name, target
    } cases[] = {
        {"loop", {{"sub/loop", ".."}}},
        {"pair", {{"one", "two"}, {"two", "one"}}},
        {"root", {{"root", "/"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Tree);
        const std::string tree = c.Tree;
        Scratch.Write(tree + "/a.txt", "a");
        Scratch.Write(tree + "/sub/b.txt", "b");
        for (const auto& [name, target] : c.FolderLinks) {
            fs::create_directory_symlink(target, Scratch.Path() / tree / name);
        }
        // A relative target is resolved from the folder that holds the link, so this one reaches
        // outside.txt beside the tree. The list must show the link's own path, not that of its
        // target.
        fs::create_symlink("../outside.txt", Scratch.Path() / tree / "file-link");
        fs::create_symlink("nothing-here", Scratch.Path() / tree / "dangling");

        // A new window for each case, so the list holds the lines of this tree alone.
        FrameFixture fixture;
        const auto started = std::chrono::steady_clock::now();
        DropFiles(fixture.FileList(), {Path(tree)});
        // A walk that went round a loop or into the root folder would take far longer, or not end
        // at all.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));

        auto lines = Lines(wxStaticCast(&fixture.FileList(), wxTextCtrl)->GetValue());
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (std::vector<wxString>{Path(tree + "/a.txt"), Path(tree + "/file-link"),
                                                Path(tree + "/sub/b.txt")}))
            << "a link to a file is queued like a file; links to folders are not followed";
    }
}

TEST_F(DropTest, AFolderThatCannotBeReadIsNamedInTheNextCompletionBox) {
    Scratch.Write("tree/readable/a.txt", "a");
    Scratch.Write("tree/locked/hidden.txt", "b");
    // The other user has to pass through the scratch folder to reach the tree. Without these added
    // permissions the drop would fail at the top instead of at the locked folder.
    fs::permissions(Scratch.Path(),
                    fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::add);
    fs::permissions(Scratch.Path() / "tree/locked", fs::perms::none);
    {
        // The scope ends right after the drop, so the original user is back before the permissions
        // are changed again.
        const ActingAsAnotherUser other;
        Drop({Path("tree")});
    }
    // Opens the folder again, as a scratch folder with a locked part could not be emptied by an
    // ordinary user.
    fs::permissions(Scratch.Path() / "tree/locked", fs::perms::owner_all);
    EXPECT_EQ(List().GetValue(), Path("tree/readable/a.txt") + "\n");

    const std::vector<wxString> boxes = BoxesOfTwoBatches();
    ASSERT_EQ(boxes.size(), 2u);
    // The message names the locked folder with the system's reason, not the file inside, which the
    // drop had no way to see.
    EXPECT_EQ(boxes[0],
              "Batch-Compression Done!\n\n1 folder could not be read, so its files were not "
              "queued:\n" +
                  Path("tree/locked") + ": Permission denied");
    EXPECT_EQ(boxes[1], "Batch-Compression Done!") << "named once";
}

TEST_F(DropTest, WhatIsNeitherAFileNorAFolderIsNamedInTheNextCompletionBox) {
    Scratch.Write("tree/a.txt", "a");
    Scratch.Write("elsewhere/b.txt", "b");
    // Opening a pipe like this for reading would wait for a writer, so the drop has to tell from
    // its type that it is not a file.
    ASSERT_EQ(mkfifo((Scratch.Path() / "tree/pipe").c_str(), 0600), 0);
    fs::create_directory_symlink("../elsewhere", Scratch.Path() / "tree/folder-link");
    fs::create_symlink("nothing-here", Scratch.Path() / "tree/dangling");
    Drop({Path("tree"), Path("gone.txt")});
    EXPECT_EQ(List().GetValue(), Path("tree/a.txt") + "\n");

    const std::vector<wxString> boxes = BoxesOfTwoBatches();
    ASSERT_EQ(boxes.size(), 2u);
    const wxString& box = boxes[0];
    // Four are left out: the pipe, the link to a folder and the dangling link inside the tree, and
    // gone.txt, which was dropped directly. The file elsewhere/b.txt is not counted, as the walk
    // never gets to it.
    EXPECT_TRUE(box.StartsWith("Batch-Compression Done!\n\n4 dropped entries were left out of "
                               "the queue:\n"))
        << box;
    const std::pair<const char*, const char*> named[] = {
        {"tree/pipe", "neither a file nor a folder (a device, a pipe or a socket)"},
        {"tree/folder-link", "a link to a folder; links inside a dropped folder are not followed"},
        {"tree/dangling", "not there, or a link that leads nowhere"},
        {"gone.txt", "not there, or a link that leads nowhere"},
    };
    // Each entry is searched for separately, because the order within the folder is not fixed. The
    // newline in front makes sure that the path starts a line of its own.
    for (const auto& [name, reason] : named) {
        EXPECT_NE(box.Find("\n" + Path(name) + ": " + reason), wxNOT_FOUND) << name << "\n" << box;
    }
    EXPECT_EQ(boxes[1], "Batch-Compression Done!") << "named once";
}

TEST_F(DropTest, UnusualNamesAreQueuedExactlyAsTheFileSystemHasThem) {
    // Spaces, quotes, shell and batch syntax, a tab, a backslash and letters outside ASCII: each
    // must reach the list unchanged, neither escaped nor expanded.
    const std::vector<std::string> names = {
        "with space.txt", "quote\"inside.txt",  "single'quote", "ünïcödé ñame.txt",
        "日本語.txt",     "$(touch PWNED).txt", "back`tick`",   "semi;colon",
        "amp&er",         "%PATH%.txt",         "tab\tname",    "back\\slash"};
    std::vector<wxString> dropped;
    wxString expected;
    for (const auto& name : names) {
        dropped.push_back(FromBytes(Scratch.Write(name, name)));
        expected += dropped.back() + "\n";
    }
    Drop(dropped);
    EXPECT_EQ(List().GetValue(), expected);
    for (const auto& path : dropped) {
        // Turns the text back into the file system's bytes and looks for the file, which proves
        // that the conversion loses nothing in either direction.
        EXPECT_TRUE(fs::exists(std::string(path.fn_str()))) << path.utf8_str();
    }
}

} // namespace
