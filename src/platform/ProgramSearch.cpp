/*
 * Builds the ordered folder lists in which programs are looked for. It works on text alone and
 * never checks that a folder exists; the order of a list is its priority.
 */
#include "ProgramSearch.h"

std::vector<std::string> SplitSearchPath(const std::string& searchPath) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        const auto end = searchPath.find(':', start);
        // For the last entry end is npos, which as a count takes the rest of the text.
        const auto entry = searchPath.substr(start, end == std::string::npos ? end : end - start);
        // POSIX reads an empty PATH entry as the current folder, so skipping it keeps that folder
        // out.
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

std::vector<std::string> OwnProgramFolders(const std::string& programFolder) {
    // Without this, an unknown folder would give "./lib/varnel", which depends on the current
    // folder.
    if (programFolder.empty()) {
        return {};
    }
    const auto slash = programFolder.find_last_of('/');
    // "/opt/bin" gives "/opt", "/bin" gives "" and so "/lib/varnel", and "bin" gives ".".
    const std::string parent = slash == std::string::npos ? "."
                               : slash == 0               ? ""
                                                          : programFolder.substr(0, slash);
    return {programFolder, parent + "/lib/varnel"};
}

std::vector<std::string> ProgramSearchFolders(const std::string& programFolder,
                                              const std::string& searchPath) {
    std::vector<std::string> folders = OwnProgramFolders(programFolder);
    for (auto& folder : SplitSearchPath(searchPath)) {
        folders.push_back(std::move(folder));
    }
    return folders;
}

std::vector<std::string> ShutdownSearchFolders(const std::string& searchPath) {
    std::vector<std::string> folders = SplitSearchPath(searchPath);
    for (const char* folder : SystemCommandFolders) {
        folders.emplace_back(folder);
    }
    return folders;
}
