#pragma once

#include "queue/DropOmissions.h"

#include <vector>
#include <wx/frame.h>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxDropFilesEvent;
class wxGauge;
class wxMenuBar;
class wxPanel;
class wxStaticText;
class wxStatusBar;
class wxTextCtrl;
class CommandRunner;
class SystemLog;

// The one main window: the file list that takes drops, the batch controls
// and the three compression choices. Handlers read the controls, hand the
// work to plain code and show the outcome.
class VarnelFrame : public wxFrame {
public:
    VarnelFrame(wxWindow* parent, wxWindowID id = -1);
    virtual ~VarnelFrame();

    // The runner that starts the batch's commands; the platform's by default.
    // Tests put a recording one in its place. Not owned.
    void UseCommandRunner(CommandRunner& runner) { Runner = &runner; }
    // Where the failures of a batch that ends in a shutdown are kept; the
    // system's log by default. Not owned.
    void UseSystemLog(SystemLog& log) { FailureLog = &log; }

    static const long ID_TEXTCTRL1;
    static const long ID_START_COMP;
    static const long ID_CHECKBOX1;
    static const long ID_GAUGE1;
    static const long ID_STATICTEXT1;
    static const long ID_CHOICE1;
    static const long ID_STATICTEXT2;
    static const long ID_CHOICE2;
    static const long ID_STATICTEXT3;
    static const long ID_CHOICE3;
    static const long ID_PANEL1;
    static const long ID_MENU_QUIT;
    static const long ID_MENU_ABOUT;
    static const long ID_STATUSBAR1;

private:
    void OnStartCompression(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnFilesDropped(wxDropFilesEvent& event);

    void BuildLayout();
    void BuildMenus();
    void BuildStatusBar();
    void ShowQueue(wxTextCtrl& list, const wxArrayString& added);

    wxStaticText* LevelLabel;
    wxChoice* MethodChoice;
    wxGauge* ProgressGauge;
    wxPanel* MainPanel;
    wxStaticText* ArchiveTypeLabel;
    wxStaticText* MethodLabel;
    wxCheckBox* ShutdownCheckBox;
    wxStatusBar* MainStatusBar;
    wxButton* StartButton;
    wxTextCtrl* FileListText;
    wxMenuBar* MainMenuBar;
    wxChoice* ArchiveTypeChoice;
    wxChoice* LevelChoice;
    wxArrayString FileQueue;

    CommandRunner* Runner;
    SystemLog* FailureLog;
    // What drops could not queue, until the next completion box names it.
    DropOmissions Omissions;
    // How much text the file list held after the last drop wrote it.
    long ShownLength = 0;

    wxDECLARE_EVENT_TABLE();
};
