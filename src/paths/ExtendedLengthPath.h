#pragma once

#include <string>

// The extended-length form of a Windows path: \\?\C:\folder\name or
// \\?\UNC\server\share\name. Given that form, the system takes every name
// as it is written: a trailing dot or space stays, "aux.txt" is a file and
// not a device, and the whole may be longer than MAX_PATH. Since the system
// then resolves nothing itself, the path is made absolute against
// currentFolder here, '/' becomes '\', and "." and ".." are resolved (never
// above the root). A path already in that form is returned as it is.
// Works on UTF-8 text, so that both programs and their tests share it.
std::string ExtendedLengthPath(const std::string& path, const std::string& currentFolder);

// Whether a name (one path component) is one that Windows keeps for a device
// when it is not given in extended-length form: aux, con, nul, prn, com1 to
// com9, lpt1 to lpt9, in any case, with any extension, and with the trailing
// spaces and dots Win32 strips.
bool IsWindowsDeviceName(const std::string& name);
