#include "ProgramSearch.h"

#include <cstdlib>

#ifndef _WIN32
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

bool IsExecutableFile(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
#endif
}

} // namespace

std::vector<std::string> PathFolders() {
    std::vector<std::string> folders;
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return folders;
    }
    std::string rest = path;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const auto end = rest.find(':', start);
        const auto entry = rest.substr(start, end == std::string::npos ? end : end - start);
        if (!entry.empty()) {
            folders.push_back(entry);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return folders;
}

std::vector<std::string> ProgramSearchFolders() {
    std::vector<std::string> folders;
    const auto own = RunningExecutableFolder();
    if (!own.empty()) {
        folders.push_back(own);
    }
    for (auto& folder : PathFolders()) {
        folders.push_back(std::move(folder));
    }
    return folders;
}

std::optional<std::string> FindProgram(const std::string& name,
                                       const std::vector<std::string>& folders) {
    if (name.empty()) {
        return std::nullopt;
    }
    if (name.find('/') != std::string::npos) {
        return IsExecutableFile(name) ? std::optional<std::string>(name) : std::nullopt;
    }
    for (const auto& folder : folders) {
        const auto candidate = folder + "/" + name;
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string RunningExecutableFolder() {
#ifdef _WIN32
    return {};
#else
    char buffer[PATH_MAX];
    const auto length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(buffer, static_cast<std::size_t>(length));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
#endif
}
