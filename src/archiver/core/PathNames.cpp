#include "PathNames.h"

namespace {

#ifdef _WIN32
constexpr const char* Separators = "/\\";
#else
constexpr const char* Separators = "/";
#endif

// Where the file name starts: after the last separator, or after a drive
// ("C:name") on Windows.
std::string::size_type NameStart(const std::string& path) {
    const auto separator = path.find_last_of(Separators);
    if (separator != std::string::npos) {
        return separator + 1;
    }
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':') {
        return 2;
    }
#endif
    return 0;
}

} // namespace

std::string FolderOf(const std::string& path) {
    const auto start = NameStart(path);
    if (start == 0) {
        return ".";
    }
    std::string folder = path.substr(0, start);
    // The root keeps its separator ("/", "C:\"); other folders lose it.
    bool isRoot = start == 1;
#ifdef _WIN32
    isRoot = isRoot || (folder.size() == 3 && folder[1] == ':') ||
             folder.find_first_of(Separators) == std::string::npos;
#endif
    if (!isRoot) {
        folder.pop_back();
    }
    return folder;
}

std::string FileNameOf(const std::string& path) {
    return path.substr(NameStart(path));
}
