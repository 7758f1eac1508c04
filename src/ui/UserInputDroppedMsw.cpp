// The Windows side of UserInputDiscarded: the thread's message queue is
// emptied, keyboard and mouse messages dropped and the rest dispatched.
#include "UserInputDiscarded.h"

#include <windows.h>

namespace {

bool IsUserInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) ||
           message == WM_NCMOUSEHOVER || message == WM_NCMOUSELEAVE || message == WM_DROPFILES;
}

} // namespace

void HandleQueuedEventsDroppingInput(bool) {
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Not ours to take: the main loop ends on it.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (!IsUserInput(message.message)) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    }
}
