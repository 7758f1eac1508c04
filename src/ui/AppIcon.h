#pragma once

#include <wx/icon.h>

// The application icon "aaaa": from the resource script on Windows, built
// into the program elsewhere, where icon resources do not exist.
wxIcon LoadAppIcon();
