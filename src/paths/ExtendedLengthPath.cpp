#include "ExtendedLengthPath.h"

#include <vector>

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct RootedPath {
    std::string Root; // \\?\C: or \\?\UNC\server\share, without a closing separator
    std::string Rest; // the components below the root, not yet resolved
};

std::vector<std::string> Components(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : text) {
        if (IsSeparator(c)) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// The server and share of a UNC path whose leading "\\" is already taken
// off, and what follows them.
RootedPath UncRoot(const std::string& afterSlashes) {
    std::size_t end = 0;
    for (int separators = 0; end < afterSlashes.size(); ++end) {
        if (IsSeparator(afterSlashes[end]) && ++separators == 2) {
            break;
        }
    }
    std::string serverAndShare = afterSlashes.substr(0, end);
    for (char& c : serverAndShare) {
        if (c == '/') {
            c = '\\';
        }
    }
    return {"\\\\?\\UNC\\" + serverAndShare, afterSlashes.substr(end)};
}

// The root of an absolute path and the rest; an empty root for a path that
// needs the current folder, drive-relative ones included.
RootedPath SplitRoot(const std::string& path) {
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        return UncRoot(path.substr(2));
    }
    if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) {
        return {"\\\\?\\" + path.substr(0, 2), path.substr(2)};
    }
    return {};
}

std::string Resolve(const RootedPath& rooted) {
    std::vector<std::string> kept;
    for (auto& part : Components(rooted.Rest)) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::string result = rooted.Root;
    for (const auto& part : kept) {
        result += '\\';
        result += part;
    }
    if (kept.empty()) {
        result += '\\';
    }
    return result;
}

bool IsExtendedLength(const std::string& path) {
    return path.size() >= 4 && path[0] == '\\' && path[1] == '\\' &&
           (path[2] == '?' || path[2] == '.') && path[3] == '\\';
}

// Like SplitRoot, for a path that may already be in extended-length form.
RootedPath SplitAbsolute(const std::string& path) {
    if (!IsExtendedLength(path)) {
        return SplitRoot(path);
    }
    if (path.compare(4, 4, "UNC\\") == 0) {
        return UncRoot(path.substr(8));
    }
    return {path.substr(0, 6), path.substr(6)};
}

} // namespace

std::string ExtendedLengthPath(const std::string& path, const std::string& currentFolder) {
    if (IsExtendedLength(path)) {
        return path;
    }
    RootedPath rooted = SplitRoot(path);
    if (rooted.Root.empty()) {
        const RootedPath base = SplitAbsolute(currentFolder);
        if (!path.empty() && IsSeparator(path[0])) {
            rooted = {base.Root, path};
        } else if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
            // Another drive's own current folder is not known here: its root stands in.
            const bool sameDrive =
                base.Root.size() == 6 && (base.Root[4] | 0x20) == (path[0] | 0x20);
            rooted = {"\\\\?\\" + path.substr(0, 2),
                      (sameDrive ? base.Rest : std::string()) + "\\" + path.substr(2)};
        } else {
            rooted = {base.Root, base.Rest + "\\" + path};
        }
    }
    return Resolve(rooted);
}

bool IsWindowsDeviceName(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    for (char& c : stem) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (stem == "aux" || stem == "con" || stem == "nul" || stem == "prn") {
        return true;
    }
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}
