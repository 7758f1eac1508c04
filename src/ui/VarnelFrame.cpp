/*
 * Builds the main window, queues the files dropped on it and runs the batch over that queue. The
 * constructor makes the controls first and binds the handlers last. A drop passes through
 * GatherDroppedFiles into FileQueue and from there into the list, while what could not be queued
 * collects in Omissions. The start button turns the three selections into switches, hands them and
 * the queue to RunBatch with the current Runner, and reports the outcome together with the
 * omissions. With the shutdown box ticked, failures go to the log first and the message box
 * appears only if the shutdown order fails.
 */
#include "VarnelFrame.h"

#include "AppIcon.h"
#include "GaugeProgress.h"
#include "UserInputDiscarded.h"
#include "batch/BatchRun.h"
#include "batch/CompletionMessage.h"
#include "batch/CompressionSwitches.h"
#include "platform/CommandRunner.h"
#include "platform/SystemLog.h"
#include "queue/DroppedFiles.h"

#include <utility>
#include <wx/busyinfo.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

// The ids are taken in this order during static initialisation, before the
// toolkit's entry runs.
const long VarnelFrame::ID_TEXTCTRL1 = wxNewId();
const long VarnelFrame::ID_START_COMP = wxNewId();
const long VarnelFrame::ID_CHECKBOX1 = wxNewId();
const long VarnelFrame::ID_GAUGE1 = wxNewId();
const long VarnelFrame::ID_STATICTEXT1 = wxNewId();
const long VarnelFrame::ID_CHOICE1 = wxNewId();
const long VarnelFrame::ID_STATICTEXT2 = wxNewId();
const long VarnelFrame::ID_CHOICE2 = wxNewId();
const long VarnelFrame::ID_STATICTEXT3 = wxNewId();
const long VarnelFrame::ID_CHOICE3 = wxNewId();
const long VarnelFrame::ID_PANEL1 = wxNewId();
const long VarnelFrame::ID_MENU_QUIT = wxNewId();
const long VarnelFrame::ID_MENU_ABOUT = wxNewId();
const long VarnelFrame::ID_STATUSBAR1 = wxNewId();

// Every handler is bound with Connect in the constructor.
wxBEGIN_EVENT_TABLE(VarnelFrame, wxFrame)
wxEND_EVENT_TABLE()

namespace {

constexpr int CentredFlags = wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL;
// Stretching overrides centring anyway; the toolkit asserts when both are asked for.
constexpr int StretchedFlags = wxALL | wxEXPAND;
constexpr int WindowBorder = 5;

// The items are shown translated, but selected is compared with the untranslated text, so the
// default is found in whatever language the window runs. If no item matches it, nothing is
// preselected.
wxChoice* NewChoice(wxWindow* parent, long id, const wxString& name,
                    std::initializer_list<const char*> items, const char* selected) {
    auto* choice = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                wxDefaultValidator, name);
    for (const char* item : items) {
        const int index = choice->Append(wxGetTranslation(item));
        if (wxString(item) == selected) {
            choice->SetSelection(index);
        }
    }
    return choice;
}

wxStaticText* NewLabel(wxWindow* parent, long id, const wxString& label, const wxString& name) {
    return new wxStaticText(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, name);
}

// The default runner, shared by all frames. A frame keeps only its address, so the object has to
// outlive them, which static storage provides.
SystemCommandRunner TheSystemRunner;

} // namespace

// The id argument is ignored: the frame is always created with wxID_ANY. The base class is
// default-constructed, so there is no native window until Create runs, and the controls can only
// be built after it.
VarnelFrame::VarnelFrame(wxWindow* parent, wxWindowID)
    : Runner(&TheSystemRunner), FailureLog(&TheSystemLog()) {
    // False means unsorted, so files stay in the order they were dropped. ShowQueue relies on this
    // when it adds only the new entries at the end of the list.
    FileQueue = wxArrayString(false);
    Create(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
           wxT("wxID_ANY"));
    SetClientSize(wxSize(420, 217));

    BuildLayout();
    BuildMenus();
    BuildStatusBar();
    // Needs the sizer that BuildLayout sets. It fits the frame to its contents and makes that the
    // smallest size, so the client size given above is only a starting value.
    GetSizer()->SetSizeHints(this);
    SetIcon(LoadAppIcon());

    Connect(ID_START_COMP, wxEVT_COMMAND_BUTTON_CLICKED,
            wxCommandEventHandler(VarnelFrame::OnStartCompression));
    Connect(ID_MENU_QUIT, wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(VarnelFrame::OnQuit));
    Connect(ID_MENU_ABOUT, wxEVT_COMMAND_MENU_SELECTED,
            wxCommandEventHandler(VarnelFrame::OnAbout));
    // The event arises at the text control, but the handler is a method of the frame. Passing this
    // as the last argument makes the frame the receiver; without it the method would be called on
    // the control.
    FileListText->Connect(wxID_ANY, wxID_ANY, wxEVT_DROP_FILES,
                          wxDropFilesEventHandler(VarnelFrame::OnFilesDropped), nullptr, this);
}

VarnelFrame::~VarnelFrame() = default;

// Places two boxes side by side on one panel: the list with the batch controls on the left, the
// three labelled choices on the right. The controls are children of MainPanel, while the sizers
// only arrange them and belong to the window or sizer they are given to.
void VarnelFrame::BuildLayout() {
    auto* frameSizer = new wxBoxSizer(wxHORIZONTAL);
    MainPanel = new wxPanel(this, ID_PANEL1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                            wxT("ID_PANEL1"));
    auto* panelSizer = new wxBoxSizer(wxHORIZONTAL);

    auto* queueBox = new wxStaticBoxSizer(wxHORIZONTAL, MainPanel, wxEmptyString);
    auto* queueGrid = new wxFlexGridSizer(0, 1, 0, 0);
    FileListText =
        new wxTextCtrl(MainPanel, ID_TEXTCTRL1, wxEmptyString, wxDefaultPosition, wxSize(400, 100),
                       wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, wxTextCtrlNameStr);
    // Without this the control gets no drop events, and the handler bound in the constructor would
    // not run.
    FileListText->DragAcceptFiles(true);
    queueGrid->Add(FileListText, 1, CentredFlags, WindowBorder);
    StartButton = new wxButton(MainPanel, ID_START_COMP, _("Start Compression"), wxDefaultPosition,
                               wxDefaultSize, 0, wxDefaultValidator, wxT("ID_START_COMP"));
    queueGrid->Add(StartButton, 1, CentredFlags, WindowBorder);
    ShutdownCheckBox =
        new wxCheckBox(MainPanel, ID_CHECKBOX1, _("Shutdown after Compression"), wxDefaultPosition,
                       wxDefaultSize, 0, wxDefaultValidator, wxT("ID_CHECKBOX1"));
    ShutdownCheckBox->SetValue(false);
    queueGrid->Add(ShutdownCheckBox, 1, CentredFlags, WindowBorder);
    ProgressGauge = new wxGauge(MainPanel, ID_GAUGE1, 100, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, wxT("ID_GAUGE1"));
    queueGrid->Add(ProgressGauge, 1, StretchedFlags, WindowBorder);
    queueBox->Add(queueGrid, 1, StretchedFlags, 0);
    panelSizer->Add(queueBox, 1, StretchedFlags, 0);

    auto* optionsBox = new wxStaticBoxSizer(wxHORIZONTAL, MainPanel, wxEmptyString);
    auto* optionsGrid = new wxFlexGridSizer(0, 2, 0, 0);
    // Spare width goes to column 1, the choices; the labels in column 0 keep their natural width.
    optionsGrid->AddGrowableCol(1, 0);
    ArchiveTypeLabel =
        NewLabel(MainPanel, ID_STATICTEXT1, _("Archive-Type"), wxT("ID_STATICTEXT1"));
    optionsGrid->Add(ArchiveTypeLabel, 1, StretchedFlags, WindowBorder);
    // OnStartCompression passes on the index and not the text, here 0 for 7zip and 1 for zip.
    // Reordering or inserting items in any of the three lists therefore has to be matched in
    // SwitchesFromSelections.
    ArchiveTypeChoice =
        NewChoice(MainPanel, ID_CHOICE1, wxT("ID_CHOICE1"), {"7zip", "zip"}, "7zip");
    optionsGrid->Add(ArchiveTypeChoice, 1, StretchedFlags, WindowBorder);
    LevelLabel = NewLabel(MainPanel, ID_STATICTEXT2, _("Compression"), wxT("ID_STATICTEXT2"));
    optionsGrid->Add(LevelLabel, 1, StretchedFlags, WindowBorder);
    LevelChoice = NewChoice(MainPanel, ID_CHOICE2, wxT("ID_CHOICE2"),
                            {"Save", "Fastest", "Normal", "Maximum", "Ultra"}, "Normal");
    optionsGrid->Add(LevelChoice, 1, StretchedFlags, WindowBorder);
    MethodLabel = NewLabel(MainPanel, ID_STATICTEXT3, _("Compression-Type"), wxT("ID_STATICTEXT3"));
    optionsGrid->Add(MethodLabel, 1, StretchedFlags, WindowBorder);
    MethodChoice = NewChoice(MainPanel, ID_CHOICE3, wxT("ID_CHOICE3"),
                             {"LZMA", "LZMA2", "PPMd", "BZip2"}, "LZMA2");
    optionsGrid->Add(MethodChoice, 1, StretchedFlags, WindowBorder);
    optionsBox->Add(optionsGrid, 1, StretchedFlags, 0);
    panelSizer->Add(optionsBox, 1, StretchedFlags, 0);

    MainPanel->SetSizer(panelSizer);
    panelSizer->Fit(MainPanel);
    panelSizer->SetSizeHints(MainPanel);
    frameSizer->Add(MainPanel, 1, StretchedFlags, WindowBorder);
    SetSizer(frameSizer);
}

// Each menu belongs to the bar once appended, and the bar to the frame after SetMenuBar, so
// nothing is deleted here. The text after the tab in a label is the item's keyboard shortcut.
void VarnelFrame::BuildMenus() {
    MainMenuBar = new wxMenuBar();
    auto* fileMenu = new wxMenu();
    fileMenu->Append(new wxMenuItem(fileMenu, ID_MENU_QUIT, _("Quit\tAlt-F4"),
                                    _("Quit the application"), wxITEM_NORMAL));
    MainMenuBar->Append(fileMenu, _("&File"));
    auto* helpMenu = new wxMenu();
    helpMenu->Append(new wxMenuItem(helpMenu, ID_MENU_ABOUT, _("About\tF1"),
                                    _("Show info about this application"), wxITEM_NORMAL));
    MainMenuBar->Append(helpMenu, _("Help"));
    SetMenuBar(MainMenuBar);
}

void VarnelFrame::BuildStatusBar() {
    MainStatusBar = new wxStatusBar(this, ID_STATUSBAR1, 0, wxT("ID_STATUSBAR1"));
    // A negative width is a share of the free space, so the single field fills the whole bar.
    const int widths[1] = {-1};
    const int styles[1] = {wxSB_NORMAL};
    MainStatusBar->SetFieldsCount(1, widths);
    MainStatusBar->SetStatusStyles(1, styles);
    SetStatusBar(MainStatusBar);
}

void VarnelFrame::OnQuit(wxCommandEvent&) {
    // False leaves the close open to a veto; it is a request, not a forced end.
    Close(false);
}

void VarnelFrame::OnAbout(wxCommandEvent&) {
    wxMessageBox(wxT("Varnel by Tovrin"), wxT("Varnel v0.2"), wxICON_INFORMATION, nullptr);
}

// Queues the dropped files with the window blocked, since gathering them can take a while. The
// guards are local objects and are released in reverse order on return.
void VarnelFrame::OnFilesDropped(wxDropFilesEvent& event) {
    if (event.GetNumberOfFiles() <= 0) {
        return;
    }
    wxBusyCursor busyCursor;
    // A null window to skip means that no top-level window stays enabled. The cast picks the
    // constructor taking a window over the one taking a bool.
    wxWindowDisabler disabler(static_cast<wxWindow*>(nullptr));
    wxBusyInfo busyInfo(_("Adding files, wait please..."));
    UserInputDiscarded userInput;
    userInput.KeepAlive();

    GatheredFiles dropped = GatherDroppedFiles(event.GetFiles(), event.GetNumberOfFiles(),
                                               [&userInput] { userInput.KeepAlive(); });
    Omissions.Append(dropped.Omissions);
    if (auto* list = wxDynamicCast(event.GetEventObject(), wxTextCtrl)) {
        // The queue must grow before the list is drawn, because ShowQueue renders all of FileQueue
        // when it has to start afresh.
        AppendToQueue(FileQueue, dropped.Files);
        ShowQueue(*list, dropped.Files);
    }
}

// The list shows the whole queue. Laying out a long text again costs
// seconds, so while the list still holds what the last drop wrote, only the
// new entries are added to it.
void VarnelFrame::ShowQueue(wxTextCtrl& list, const wxArrayString& added) {
    // ShownLength starts at 0, the length of the empty list, so the first drop also takes the
    // short path.
    if (list.GetLastPosition() == ShownLength) {
        list.AppendText(RenderQueue(added));
    } else {
        list.Clear();
        list.AppendText(RenderQueue(FileQueue));
    }
    // Read back from the control, not computed from the strings, because a line break may count as
    // more than one position there.
    ShownLength = list.GetLastPosition();
}

// Runs the whole batch inside the handler, so the window handles events again only as far as the
// progress objects let it.
void VarnelFrame::OnStartCompression(wxCommandEvent&) {
    const CompressionSwitches switches =
        SwitchesFromSelections(ArchiveTypeChoice->GetSelection(), LevelChoice->GetSelection(),
                               MethodChoice->GetSelection());
    BatchOutcome outcome;
    {
        // The block ends both objects before the message box opens, which needs the user's click.
        // The progress object refers to userInput and so is declared after it, to be destroyed
        // first.
        UserInputDiscarded userInput;
        GaugeProgress progress(*ProgressGauge, userInput);
        outcome = RunBatch(FileQueue, switches, *Runner, progress);
    }
    // Taking the omissions empties the member, so the next batch does not report them a second
    // time.
    const DropOmissions omissions = std::exchange(Omissions, {});

    wxString message = CompletionMessage(outcome, omissions);
    if (ShutdownCheckBox->GetValue()) {
        // Written first: nobody may read the box before the machine goes down.
        if (const auto lines = SystemLogLines(outcome, omissions); !lines.empty()) {
            FailureLog->Write(lines);
        }
        const CommandOutcome shutdown = Runner->OrderShutdown();
        // Once the shutdown is ordered the window closes without a box. If the order fails, the
        // reason is added to the message and the user sees both.
        if (shutdown.Succeeded()) {
            Close(false);
            return;
        }
        message += ShutdownFailureMessage(shutdown);
    }
    wxMessageBox(message, wxMessageBoxCaptionStr, wxOK | wxCENTRE, nullptr);
}
