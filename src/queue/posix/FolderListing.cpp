#include "queue/FolderListing.h"

namespace fs = std::filesystem;

namespace {

bool IsFile(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(fs::status(path, ignored));
}

} // namespace

EntryKind KindOfDropped(const fs::path& path) {
    std::error_code ignored;
    const fs::file_status status = fs::status(path, ignored);
    return fs::is_regular_file(status) ? EntryKind::File
           : fs::is_directory(status)  ? EntryKind::Folder
                                       : EntryKind::Other;
}

std::string ListFolder(const fs::path& folder, std::vector<FolderEntry>& entries) {
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code ignored;
        const fs::file_status own = entry->symlink_status(ignored);
        const EntryKind kind =
            fs::is_directory(own) ? EntryKind::Folder
            : fs::is_regular_file(own) || (fs::is_symlink(own) && IsFile(entry->path()))
                ? EntryKind::File
                : EntryKind::Other;
        entries.push_back({entry->path(), kind});
    }
    return error ? error.message() : std::string();
}
