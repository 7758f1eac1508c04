#include "UserInputDiscarded.h"

#include <wx/event.h>

UserInputDiscarded::UserInputDiscarded() {
    wxEvtHandler::AddFilter(this);
}

UserInputDiscarded::~UserInputDiscarded() {
    HandleQueuedEventsDroppingInput(true);
    wxEvtHandler::RemoveFilter(this);
}

void UserInputDiscarded::KeepAlive() {
    HandleQueuedEventsDroppingInput(false);
}

// What reaches the program as the toolkit's own events, however it came in.
int UserInputDiscarded::FilterEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    const bool fromTheUser =
        type == wxEVT_BUTTON || type == wxEVT_MENU || type == wxEVT_CHOICE ||
        type == wxEVT_CHECKBOX || type == wxEVT_DROP_FILES || type == wxEVT_CLOSE_WINDOW ||
        type == wxEVT_KEY_DOWN || type == wxEVT_KEY_UP || type == wxEVT_CHAR ||
        type == wxEVT_CHAR_HOOK || type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP ||
        type == wxEVT_LEFT_DCLICK || type == wxEVT_MIDDLE_DOWN || type == wxEVT_MIDDLE_UP ||
        type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_UP || type == wxEVT_MOUSEWHEEL ||
        type == wxEVT_CONTEXT_MENU;
    return fromTheUser ? Event_Ignore : Event_Skip;
}
