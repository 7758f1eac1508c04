// The GTK side of UserInputDiscarded. The toolkit's own yield can only hold
// user input back and deliver it later; here GDK's event handler is swapped
// for one that drops input and hands everything else (paints, resizes,
// window-manager requests, drag and drop) to GTK, the way the toolkit's
// yield swaps it. Varnel builds without GTK's headers, so the few GDK and
// GTK calls are looked up in the already loaded toolkit by name.
#include "UserInputDiscarded.h"

#include <dlfcn.h>
#include <wx/evtloop.h>

namespace {

using GdkEventHandler = void (*)(GdkEvent*, void*);

struct GtkCalls {
    void (*SetEventHandler)(GdkEventHandler, void*, void (*)(void*)) = nullptr;
    void (*HandleEvent)(GdkEvent*) = nullptr;
    // The same function as GTK installs it, with the handler's signature.
    GdkEventHandler GtkHandler = nullptr;
    int (*EventsPending)() = nullptr;
    int (*Iterate)(int blocking) = nullptr;
    void* (*DefaultDisplay)() = nullptr;
    void (*SyncDisplay)(void*) = nullptr;

    bool Complete() const {
        return SetEventHandler && HandleEvent && GtkHandler && EventsPending && Iterate &&
               DefaultDisplay && SyncDisplay;
    }
};

template <class Function> void Bind(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

const GtkCalls& Gtk() {
    static const GtkCalls calls = [] {
        GtkCalls found;
        Bind(found.SetEventHandler, "gdk_event_handler_set");
        Bind(found.HandleEvent, "gtk_main_do_event");
        Bind(found.GtkHandler, "gtk_main_do_event");
        Bind(found.EventsPending, "gtk_events_pending");
        Bind(found.Iterate, "gtk_main_iteration_do");
        Bind(found.DefaultDisplay, "gdk_display_get_default");
        Bind(found.SyncDisplay, "gdk_display_sync");
        return found;
    }();
    return calls;
}

// GDK 3's event types that carry what the user does (GdkEventType). A close
// request from the window manager (GDK_DELETE) counts as one.
bool IsUserInput(int type) {
    switch (type) {
    case 0:  // GDK_DELETE
    case 4:  // GDK_BUTTON_PRESS
    case 5:  // GDK_2BUTTON_PRESS
    case 6:  // GDK_3BUTTON_PRESS
    case 7:  // GDK_BUTTON_RELEASE
    case 8:  // GDK_KEY_PRESS
    case 9:  // GDK_KEY_RELEASE
    case 31: // GDK_SCROLL
        return true;
    default:
        // GDK_TOUCH_BEGIN to GDK_PAD_GROUP_MODE: touch, touchpad and pad input.
        return type >= 37 && type <= 47;
    }
}

void DropInputHandleTheRest(GdkEvent* event, void*) {
    // Every GdkEvent begins with its type.
    if (!IsUserInput(*reinterpret_cast<const int*>(event))) {
        Gtk().HandleEvent(event);
    }
}

} // namespace

void HandleQueuedEventsDroppingInput(bool flush) {
    const GtkCalls& gtk = Gtk();
    if (!gtk.Complete()) {
        // Paints at least; input is then held back by the toolkit instead.
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
            loop->YieldFor(wxEVT_CATEGORY_UI);
        }
        return;
    }
    if (flush) {
        if (void* display = gtk.DefaultDisplay()) {
            gtk.SyncDisplay(display);
        }
    }
    gtk.SetEventHandler(DropInputHandleTheRest, nullptr, nullptr);
    while (gtk.EventsPending()) {
        gtk.Iterate(0);
    }
    // GTK's own handler, put back the way GTK and the toolkit install it.
    gtk.SetEventHandler(gtk.GtkHandler, nullptr, nullptr);
}
