#include "DroppedFiles.h"

#include "FolderListing.h"

#include <filesystem>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t EntriesBetweenKeepAlives = 4096;

wxString ToText(const fs::path& path) {
#ifdef _WIN32
    return wxString(path.native());
#else
    return wxString(path.native().c_str(), *wxConvFileName);
#endif
}

fs::path FromText(const wxString& path) {
#ifdef _WIN32
    return fs::path(path.ToStdWstring());
#else
    const wxCharBuffer bytes = path.fn_str();
    return fs::path(bytes.data() == nullptr ? "" : bytes.data());
#endif
}

wxString WhyLeftOut(EntryKind kind) {
    switch (kind) {
    case EntryKind::FolderLink:
        return wxT("a link to a folder; links inside a dropped folder are not followed");
    case EntryKind::NotAFile:
        return wxT("neither a file nor a folder (a device, a pipe or a socket)");
    default:
        return wxT("not there, or a link that leads nowhere");
    }
}

class Gathering {
public:
    explicit Gathering(const std::function<void()>& keepAlive) : KeepAlive(keepAlive) {}

    void AddFile(const fs::path& path) {
        if (Gathered.insert(path.native()).second) {
            Result.Files.Add(ToText(path), 1);
        }
        Tick();
    }

    // Folders below the dropped one are named through it, and links to
    // folders are never entered, so each folder has one name: the set of
    // names entered keeps two dropped folders that overlap from being
    // listed twice.
    void AddFolder(const fs::path& root) {
        std::vector<fs::path> waiting = {root};
        while (!waiting.empty()) {
            const fs::path folder = std::move(waiting.back());
            waiting.pop_back();
            if (!Entered.insert(folder.native()).second) {
                continue;
            }
            std::vector<fs::path> subfolders;
            ListFolder(folder, subfolders);
            // Files of a folder first, then its subfolders, as the toolkit's listing does.
            for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub) {
                waiting.push_back(std::move(*sub));
            }
        }
    }

    void LeaveOut(const fs::path& path, EntryKind kind) {
        Result.Omissions.LeftOut.push_back({ToText(path), WhyLeftOut(kind)});
        Tick();
    }

    GatheredFiles Take() { return std::move(Result); }

private:
    void ListFolder(const fs::path& folder, std::vector<fs::path>& subfolders) {
        std::vector<FolderEntry> entries;
        const std::string failure = ::ListFolder(folder, entries);
        for (auto& entry : entries) {
            if (entry.Kind == EntryKind::Folder) {
                subfolders.push_back(std::move(entry.Path));
            } else if (entry.Kind == EntryKind::File) {
                AddFile(entry.Path);
            } else {
                LeaveOut(entry.Path, entry.Kind);
            }
        }
        if (!failure.empty()) {
            Result.Omissions.Unreadable.push_back({ToText(folder), wxString(failure)});
        }
    }

    void Tick() {
        if (KeepAlive && ++Entries % EntriesBetweenKeepAlives == 0) {
            KeepAlive();
        }
    }

    const std::function<void()>& KeepAlive;
    std::size_t Entries = 0;
    std::unordered_set<fs::path::string_type> Gathered;
    std::unordered_set<fs::path::string_type> Entered;
    GatheredFiles Result;
};

} // namespace

GatheredFiles GatherDroppedFiles(const wxString* dropped, int count,
                                 const std::function<void()>& keepAlive) {
    Gathering gathering(keepAlive);
    for (int i = 0; i < count; ++i) {
        const fs::path path = FromText(dropped[i]);
        // The dropped item itself is taken as the user chose it, link or not.
        const EntryKind kind = KindOfDropped(path);
        if (kind == EntryKind::File) {
            gathering.AddFile(path);
        } else if (kind == EntryKind::Folder) {
            gathering.AddFolder(path);
        } else {
            gathering.LeaveOut(path, kind);
        }
    }
    return gathering.Take();
}

void AppendToQueue(wxArrayString& queue, const wxArrayString& gathered) {
    queue.reserve(queue.size() + gathered.size());
    for (const wxString& path : gathered) {
        queue.Add(path, 1);
    }
}

wxString RenderQueue(const wxArrayString& queue) {
    std::size_t length = 0;
    for (const wxString& path : queue) {
        length += path.length() + 1;
    }
    wxString text;
    text.reserve(length);
    for (const wxString& path : queue) {
        text += path;
        text += wxT('\n');
    }
    return text;
}
