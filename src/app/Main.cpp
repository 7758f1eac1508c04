#include "VarnelApp.h"

// The process entry: WinMain on Windows, main elsewhere.
wxIMPLEMENT_APP(VarnelApp);
