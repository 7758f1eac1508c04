// What only another program on the same desktop can do: drag files onto the
// window the way a file manager does, and drive the installed binary by keys.

#include "GuiSupport.h"
#include "ScratchFolder.h"
#include "Subprocess.h"

#include <gtest/gtest.h>
#include <sstream>
#include <wx/textctrl.h>

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Desktop, FilesDraggedFromAnotherProgramAreQueued) {
    ScratchFolder scratch;
    const std::string file = scratch.Write("dragged file.txt", "a");
    const std::string nested = scratch.Write("folder/inner.txt", "b");

    FrameFixture fixture;
    // The drag begins at 100, 100 on the screen, so the frame is moved to the right to keep that
    // spot free for the source's window.
    fixture.Frame().Move(400, 100);
    ProcessPendingWork();
    auto& list = *wxStaticCast(
        wxWindow::FindWindowById(VarnelFrame::ID_TEXTCTRL1, &fixture.Frame()), wxTextCtrl);

    BackgroundProcess source({DRAG_SOURCE_PATH, file, scratch / "folder"});
    // The source reports when it can be dragged from; pressing the button earlier could miss it.
    ASSERT_TRUE(WaitUntil([&] { return Contains(source.Output(), "ready"); }));
    ProcessPendingWork();

    // xdotool works in screen coordinates, so the centre of the list is computed from its
    // rectangle on the screen. A list with its left edge at 400 and a width of 200 gives 500, and
    // 508 for the last small motion.
    const wxRect target = list.GetScreenRect();
    const std::string x = std::to_string(target.GetLeft() + target.GetWidth() / 2);
    const std::string y = std::to_string(target.GetTop() + target.GetHeight() / 2);
    const std::string nearX = std::to_string(target.GetLeft() + target.GetWidth() / 2 + 8);
    // The drag needs a few motions over the target before the release.
    BackgroundProcess drag(
        {"xdotool", "mousemove", "100",   "100",       "sleep",   "0.3", "mousedown",
         "1",       "sleep",     "0.3",   "mousemove", "150",     "150", "sleep",
         "0.2",     "mousemove", x,       y,           "sleep",   "0.3", "mousemove",
         nearX,     y,           "sleep", "0.3",       "mouseup", "1"});
    ASSERT_TRUE(drag.Started());

    const bool queued = WaitUntil([&] { return !list.GetValue().empty(); }, 20000);
    // The result is ignored on purpose: this only gives both programs time to end, so that the
    // source's output is as complete as possible for the message below.
    WaitUntil([&] { return drag.Finished() && source.Finished(); }, 5000);
    ASSERT_TRUE(queued) << "nothing arrived; the source said: " << source.Output();
    // The folder was dragged as a folder, yet the list must show the file inside it, in second
    // place.
    EXPECT_EQ(list.GetValue(), FromBytes(file + "\n" + nested + "\n"));
}

TEST(Desktop, TheProgramQuitsOnAltF4WhateverItWasStartedWith) {
    const std::vector<std::vector<std::string>> startings = {
        {VARNEL_PATH},
        {VARNEL_PATH, "--unknown-switch", "some file.txt"},
    };
    for (const auto& words : startings) {
        // The number of words, 1 or 3, tells which of the two starts failed.
        SCOPED_TRACE(words.size());
        BackgroundProcess varnel(words);
        ASSERT_TRUE(varnel.Started());
        // xdotool waits for the window to appear, gives it the focus, and presses the keys.
        const ProcessResult keys =
            RunCollecting({"sh", "-c",
                           "for i in $(seq 1 100); do"
                           "  w=$(xdotool search --onlyvisible --class varnel | head -n 1);"
                           "  [ -n \"$w\" ] && break; sleep 0.1;"
                           "done;"
                           "[ -n \"$w\" ] && xdotool windowfocus --sync \"$w\" && sleep 0.3 && "
                           "xdotool key alt+F4"});
        EXPECT_EQ(keys.ExitCode, 0) << keys.Errors;
        const bool ended = WaitUntil([&] { return varnel.Finished(); }, 10000);
        // Has to end the test here, since the exit code below has a meaning only for a program
        // that has finished.
        ASSERT_TRUE(ended) << "still running after Alt+F4";
        EXPECT_EQ(varnel.ExitCode(), 0);
    }
}

} // namespace
