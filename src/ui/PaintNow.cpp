#include "PaintNow.h"

#include <wx/evtloop.h>

void PaintPendingChanges() {
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        loop->YieldFor(wxEVT_CATEGORY_UI);
    }
}
