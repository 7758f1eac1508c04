#pragma once

#include <wx/eventfilter.h>

// For as long as a handler keeps the thread busy (a batch, a drop): the
// windows go on painting and answering the window manager when KeepAlive is
// called, and everything the user does meanwhile (clicks, keys, drops, menu
// commands, close requests) is thrown away, never delivered later, so the
// window reacts again only to what the user does afterwards.
class UserInputDiscarded : private wxEventFilter {
public:
    UserInputDiscarded();
    // Throws away what the user did that is still queued.
    ~UserInputDiscarded() override;
    UserInputDiscarded(const UserInputDiscarded&) = delete;
    UserInputDiscarded& operator=(const UserInputDiscarded&) = delete;

    // Paints what changed and handles the window manager's requests; called
    // often while waiting.
    void KeepAlive();

private:
    int FilterEvent(wxEvent& event) override;
};

// The toolkit's part, one per platform: handles what is queued for the
// windows, dropping user input on the way. After the windows' server has
// been asked to hand over everything it holds when Flush is true.
void HandleQueuedEventsDroppingInput(bool flush);
