#include "queue/FolderListing.h"

namespace fs = std::filesystem;

namespace {

EntryKind KindOfStatus(const fs::file_status& status) {
    return fs::is_regular_file(status) ? EntryKind::File
           : fs::is_directory(status)  ? EntryKind::Folder
           : fs::exists(status)        ? EntryKind::NotAFile
                                       : EntryKind::Missing;
}

} // namespace

EntryKind KindOfDropped(const fs::path& path) {
    std::error_code ignored;
    return KindOfStatus(fs::status(path, ignored));
}

std::string ListFolder(const fs::path& folder, std::vector<FolderEntry>& entries) {
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code ignored;
        const fs::file_status own = entry->symlink_status(ignored);
        EntryKind kind = KindOfStatus(own);
        if (fs::is_symlink(own)) {
            kind = KindOfDropped(entry->path());
            if (kind == EntryKind::Folder) {
                kind = EntryKind::FolderLink;
            }
        }
        entries.push_back({entry->path(), kind});
    }
    return error ? error.message() : std::string();
}
