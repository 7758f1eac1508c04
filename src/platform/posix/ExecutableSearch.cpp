/*
 * Resolves program names to executable files by asking the file system, and finds the running
 * program's folder through /proc. The first folder with a match wins, so the caller's order
 * decides between programs of the same name.
 */
#include "ExecutableSearch.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    // Folders can carry execute permission too, hence the test for a regular file.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

} // namespace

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
    char buffer[PATH_MAX];
    const auto length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    // readlink writes no terminating null, so the length must bound the text.
    std::string path(buffer, static_cast<std::size_t>(length));
    const auto slash = path.rfind('/');
    // For "/varnel" this keeps "/", as an empty result would mean unknown.
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}
