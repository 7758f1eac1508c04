#include "CommandLinePath.h"

#include <wx/strconv.h>

std::string WhyPathCannotGoOnACommandLine(const std::string& narrowPath) {
    if (narrowPath.empty()) {
        return "the name is empty";
    }
#ifndef _WIN32
    // Windows file names cannot hold these, POSIX ones can.
    if (narrowPath.find('"') != std::string::npos) {
        return "the name holds a double quote";
    }
    if (narrowPath.find_first_of("\r\n") != std::string::npos) {
        return "the name holds a line break";
    }
    // The line is in Windows form, where a backslash separates folders: in
    // a POSIX name it would move the archive to another folder.
    if (narrowPath.find('\\') != std::string::npos) {
        return "the name holds a backslash";
    }
#endif
    return {};
}

CommandLinePath PathForCommandLine(const wxString& path) {
#ifdef _WIN32
    const wxCharBuffer narrow = path.mb_str(wxConvLibc);
#else
    const wxCharBuffer narrow = path.mb_str(*wxConvFileName);
#endif
    CommandLinePath result;
    if (!path.empty() && (narrow.data() == nullptr || narrow.length() == 0)) {
        result.Refusal = "the name cannot be written in the system's character set";
        return result;
    }
    result.Narrow.assign(narrow.data() == nullptr ? "" : narrow.data(), narrow.length());
    result.Refusal = WhyPathCannotGoOnACommandLine(result.Narrow);
    return result;
}
