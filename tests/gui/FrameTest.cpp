/*
 * Checks what the main window contains when it opens and how it answers its menus, without running
 * a batch. The controls are found by name or id and compared with small tables inside the tests.
 * Menu events are built by hand and given to the frame's event handler, so no menu has to be
 * opened and no key pressed. The tests for quitting and for starting the application create their
 * own window instead of using the fixture, because they also take it through its deletion.
 */
#include "GuiSupport.h"
#include "app/VarnelApp.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

namespace {

// Searches below the given frame only, so a window of another frame with the same id cannot be
// returned.
wxTextCtrl& FileList(const VarnelFrame& frame) {
    return *wxStaticCast(wxWindow::FindWindowById(VarnelFrame::ID_TEXTCTRL1, &frame), wxTextCtrl);
}

// Keeps the order on display, which matters because a selection is just an index into it.
std::vector<wxString> Items(const wxChoice& choice) {
    std::vector<wxString> items;
    for (unsigned i = 0; i < choice.GetCount(); ++i) {
        items.push_back(choice.GetString(i));
    }
    return items;
}

TEST(MainWindow, OpensWithDefaultsAndAnEmptyQueue) {
    FrameFixture fixture;
    const VarnelFrame& frame = fixture.Frame();

    // Selected counts from 0, so the window starts with 7zip, Normal and LZMA2.
    const struct {
        const char* Name;
        std::vector<wxString> Items;
        int Selected;
    } choices[] = {
        {"ID_CHOICE1", {"7zip", "zip"}, 0},
        {"ID_CHOICE2", {"Save", "Fastest", "Normal", "Maximum", "Ultra"}, 2},
        {"ID_CHOICE3", {"LZMA", "LZMA2", "PPMd", "BZip2"}, 1},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.Name);
        const auto& choice = fixture.Find<wxChoice>(c.Name);
        EXPECT_EQ(Items(choice), c.Items);
        EXPECT_EQ(choice.GetSelection(), c.Selected);
    }
    EXPECT_FALSE(fixture.Find<wxCheckBox>("ID_CHECKBOX1").GetValue());
    // This range holds only until the first batch, which replaces it with the number of queued
    // files.
    EXPECT_EQ(fixture.Find<wxGauge>("ID_GAUGE1").GetRange(), 100);
    EXPECT_EQ(fixture.Find<wxGauge>("ID_GAUGE1").GetValue(), 0);
    EXPECT_TRUE(fixture.Find<wxGauge>("ID_GAUGE1").IsVertical() == false);

    const wxStatusBar* status = frame.GetStatusBar();
    // Stops the test if there is no status bar, as the lines below use the pointer.
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetName(), "ID_STATUSBAR1");
    EXPECT_EQ(status->GetFieldsCount(), 1);
    EXPECT_EQ(status->GetStatusText(0), "");
    EXPECT_FALSE(status->HasFlag(wxSTB_SIZEGRIP));

    EXPECT_EQ(frame.GetTitle(), "");
    EXPECT_EQ(frame.GetName(), "wxID_ANY");
    // Exactly one icon is required before the first is taken by its index.
    ASSERT_EQ(frame.GetIcons().GetIconCount(), 1u);
    const wxIcon icon = frame.GetIcons().GetIconByIndex(0);
    ASSERT_TRUE(icon.IsOk());
#ifdef __WXMSW__
    // The resource is loaded at the system's icon size, as Windows does for any window icon.
    EXPECT_EQ(icon.GetSize(), wxSize(wxSystemSettings::GetMetric(wxSYS_ICON_X),
                                     wxSystemSettings::GetMetric(wxSYS_ICON_Y)));
#else
    // Here the size is fixed and does not depend on the system's settings.
    EXPECT_EQ(icon.GetSize(), wxSize(48, 48));
#endif

    const wxTextCtrl& list = FileList(frame);
    EXPECT_EQ(list.GetValue(), "");
    // Read-only for the user: the text displays the queue and is not a place to edit it.
    EXPECT_FALSE(list.IsEditable());
    EXPECT_TRUE(list.IsMultiLine());
    EXPECT_EQ(list.GetName(), wxTextCtrlNameStr);
}

// The ids are taken one after another when the program starts, the file
// list's first, so each window's id is its place in that order past the list's.
TEST(MainWindow, EveryNamedWindowCarriesItsIdsNameAndLabel) {
    FrameFixture fixture;
    // The places jump from 10 to 13 because 11 and 12 belong to the two menu items, which are not
    // windows and are checked through the menu bar below. An id added in the middle shifts all
    // those after it, and this table must change with it.
    const struct {
        const char* Name;
        long Place; // in the order the ids are taken; the file list is 0
        const char* Label;
    } windows[] = {
        {"ID_START_COMP", 1, "Start Compression"},
        {"ID_CHECKBOX1", 2, "Shutdown after Compression"},
        {"ID_GAUGE1", 3, nullptr},
        {"ID_STATICTEXT1", 4, "Archive-Type"},
        {"ID_CHOICE1", 5, nullptr},
        {"ID_STATICTEXT2", 6, "Compression"},
        {"ID_CHOICE2", 7, nullptr},
        {"ID_STATICTEXT3", 8, "Compression-Type"},
        {"ID_CHOICE3", 9, nullptr},
        {"ID_PANEL1", 10, nullptr},
        {"ID_STATUSBAR1", 13, nullptr},
    };
    // If the list had the id 6000, the gauge would need 6003 and the status bar 6013. Only the
    // distances are fixed, not the first number.
    const long first = fixture.FileList().GetId();
    EXPECT_GT(first, 0) << "an id of its own, not one of the toolkit's";
    for (const auto& w : windows) {
        SCOPED_TRACE(w.Name);
        const wxWindow* window = wxWindow::FindWindowByName(w.Name, &fixture.Frame());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetId(), first + w.Place);
        EXPECT_TRUE(window->IsEnabled());
        // A null label marks a window whose label is not compared.
        if (w.Label != nullptr) {
            EXPECT_EQ(window->GetLabel(), w.Label);
        }
    }
    const wxMenuBar* bar = fixture.Frame().GetMenuBar();
    ASSERT_NE(bar, nullptr);
    // The search ignores the & of "&File" and the accelerator after the tab. A missing item gives
    // wxNOT_FOUND, which is negative and so cannot equal the expected id.
    EXPECT_EQ(bar->FindMenuItem("File", "Quit"), first + 11);
    EXPECT_EQ(bar->FindMenuItem("Help", "About"), first + 12);
}

TEST(MainWindow, MenusCarryTheirTextsAcceleratorsAndHelp) {
    FrameFixture fixture;
    const wxMenuBar* bar = fixture.Frame().GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "Help");

    // The part of Text after the tab is what the toolkit turns into the accelerator. Flags and Key
    // check that result, so a misspelt key name would be noticed even though the text matches.
    const struct {
        long Id;
        const char* Text;
        const char* Help;
        int Flags;
        int Key;
    } items[] = {
        {VarnelFrame::ID_MENU_QUIT, "Quit\tAlt-F4", "Quit the application", wxACCEL_ALT, WXK_F4},
        {VarnelFrame::ID_MENU_ABOUT, "About\tF1", "Show info about this application",
         wxACCEL_NORMAL, WXK_F1},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.Text);
        const wxMenuItem* menuItem = bar->FindItem(item.Id);
        ASSERT_NE(menuItem, nullptr);
        EXPECT_EQ(menuItem->GetItemLabel(), item.Text);
        EXPECT_EQ(menuItem->GetHelp(), item.Help);
        EXPECT_EQ(menuItem->GetKind(), wxITEM_NORMAL);
        // GetAccel creates a new object on each call and leaves it to the caller, so the pointer
        // has to be owned here.
        std::unique_ptr<wxAcceleratorEntry> accel(menuItem->GetAccel());
        ASSERT_TRUE(accel);
        EXPECT_EQ(accel->GetFlags(), item.Flags);
        EXPECT_EQ(accel->GetKeyCode(), item.Key);
    }
}

TEST(MainWindow, HighlightingAMenuItemShowsItsHelpInTheStatusField) {
    FrameFixture fixture;
    const std::pair<long, const char*> cases[] = {
        {VarnelFrame::ID_MENU_QUIT, "Quit the application"},
        {VarnelFrame::ID_MENU_ABOUT, "Show info about this application"},
    };
    // Both items are highlighted in the same window, so the second round also shows that the new
    // help replaces the old.
    for (const auto& [id, help] : cases) {
        wxMenuEvent highlight(wxEVT_MENU_HIGHLIGHT, static_cast<int>(id));
        highlight.SetEventObject(&fixture.Frame());
        fixture.Frame().GetEventHandler()->ProcessEvent(highlight);
        EXPECT_EQ(fixture.Frame().GetStatusBar()->GetStatusText(0), help);
    }
}

TEST(MainWindow, AboutShowsWhoMadeItWithTheInformationIcon) {
    FrameFixture fixture;
    MessageBoxCatcher catcher;
    wxCommandEvent about(wxEVT_MENU, static_cast<int>(VarnelFrame::ID_MENU_ABOUT));
    fixture.Frame().GetEventHandler()->ProcessEvent(about);

    ASSERT_EQ(catcher.Boxes.size(), 1u);
    const CapturedBox& box = catcher.Boxes.front();
    EXPECT_EQ(box.Message, "Varnel by Tovrin");
    EXPECT_EQ(box.Caption, "Varnel v0.2");
    EXPECT_TRUE(box.Style & wxICON_INFORMATION);
    // Each of these style bits must be absent. The batch's completion box, by contrast, is
    // expected to have wxCENTRE.
    EXPECT_FALSE(box.Style & (wxICON_ERROR | wxICON_WARNING | wxICON_QUESTION | wxCENTRE));
}

TEST(MainWindow, QuitClosesTheWindowWithoutAsking) {
    // Allocated with new and not deleted here, because a top-level window deletes itself after it
    // has been closed.
    auto* frame = new VarnelFrame(nullptr, wxID_ANY);
    frame->Show();
    MessageBoxCatcher catcher;
    // Something is dropped first, so that quitting is tried on a window that has been used and not
    // only on a fresh one.
    DropFiles(*wxWindow::FindWindowById(VarnelFrame::ID_TEXTCTRL1, frame), {__FILE__});
    wxCommandEvent quit(wxEVT_MENU, static_cast<int>(VarnelFrame::ID_MENU_QUIT));
    frame->GetEventHandler()->ProcessEvent(quit);
    EXPECT_TRUE(IsScheduledForDeletion(*frame));
    EXPECT_TRUE(catcher.Boxes.empty());
    // Closing only schedules the deletion; this carries it out, and afterwards no window may be
    // left for the tests that follow.
    ProcessPendingWork();
    EXPECT_TRUE(wxTopLevelWindows.IsEmpty());
}

TEST(Application, StartsByShowingTheMainWindowAsTopWindow) {
    // The application object registers itself as the current one; the test
    // program's own goes back in place afterwards.
    wxAppConsole* testApp = wxApp::GetInstance();
    {
        VarnelApp app;
        // Constructing app made it the current application, but the toolkit was started with the
        // test program's own. That one is put back before OnInit creates windows.
        wxApp::SetInstance(testApp);
        ASSERT_TRUE(app.OnInit());
        // The cast gives null both when there is no top window and when it is of another class, so
        // one check covers both.
        auto* frame = wxDynamicCast(app.GetTopWindow(), VarnelFrame);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->IsShown());
        EXPECT_EQ(frame->GetParent(), nullptr);
        // The window is deleted inside the block, while the application object that refers to it
        // as its top window still exists.
        frame->Destroy();
        ProcessPendingWork();
    }
    // Set once more after app is gone, because destroying an application object can also change
    // which one is current.
    wxApp::SetInstance(testApp);
}

} // namespace
