#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What the drop walk asks of the system: what a name is, and what a folder
// holds, each name taken literally (on Windows through extended-length
// paths, so that "notes." or "aux.txt" is the file of that name).
enum class EntryKind {
    File,       // a regular file, or a link to one
    Folder,     // a folder itself, never a link to one
    FolderLink, // a link to a folder, which the walk never enters
    NotAFile,   // a device, a pipe or a socket
    Missing,    // nothing, or a link that leads nowhere
};

struct FolderEntry {
    std::filesystem::path Path;
    EntryKind Kind;
};

// What a dropped name is, links followed: the user chose it.
EntryKind KindOfDropped(const std::filesystem::path& path);

// The entries of a folder, named under the folder's path; the reason when
// it cannot be listed (what was listed until then is kept).
std::string ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries);
