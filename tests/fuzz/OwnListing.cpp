/*
 * Lists an archive through the project's own readers, reduced to the same ListedEntry form and
 * order as the 7zz listing so that the two can be compared. ListWithOwnReader opens the file,
 * picks the reader by its flag and sorts the result.
 */
#include "OwnListing.h"

#include "Failure.h"
#include "FuzzSupport.h"
#include "SevenZipReader.h"
#include "ZipDirectory.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string Printable(const std::vector<std::uint16_t>& name) {
    std::string text;
    for (const std::uint16_t unit : name) {
        if (unit >= 0x20 && unit < 0x7f) {
            text += static_cast<char>(unit);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned{unit});
            text += escaped;
        }
    }
    return text;
}

std::vector<ListedEntry> SevenZipListing(int fd, const std::string& path) {
    const SevenZipArchive archive = ReadSevenZipArchive(fd, path, FuzzBudget());
    // Sizes are laid out in folder order, and only entries with a stream use one up. Folders
    // holding {5, 7} and {9} give 5, 7 and 9 to the first three such entries, and a directory
    // between them takes none.
    std::vector<std::uint64_t> streamSizes;
    for (const SevenZipFolder& folder : archive.Model.Folders) {
        streamSizes.insert(streamSizes.end(), folder.SubstreamSizes.begin(),
                           folder.SubstreamSizes.end());
    }
    std::vector<ListedEntry> entries;
    std::size_t stream = 0;
    for (std::size_t i = 0; i < archive.Model.Entries.size(); ++i) {
        const SevenZipEntry entry = archive.Model.Entries.At(i);
        ListedEntry listed{Printable(entry.Name), 0, !entry.HasStream && !entry.IsEmptyFile};
        if (entry.HasStream) {
            // With no size left, the largest value stands in, rather than a read past the end.
            listed.Size = stream < streamSizes.size() ? streamSizes[stream] : ~std::uint64_t{0};
            ++stream;
        }
        entries.push_back(listed);
    }
    return entries;
}

std::vector<ListedEntry> ZipListing(int fd, const std::string& path) {
    const ZipDirectory directory = ReadZipDirectory(fd, path);
    std::vector<ListedEntry> entries;
    for (const ZipCentralRecord& record : directory.Records) {
        // Zip marks a folder by a trailing slash; back() needs a name that is not empty.
        const bool isFolder = !record.Name.empty() && record.Name.back() == '/';
        entries.push_back({record.Name, record.UnpackSize, isFolder});
    }
    return entries;
}

} // namespace

std::optional<std::vector<ListedEntry>> ListWithOwnReader(const std::string& path, bool sevenZip) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::vector<ListedEntry>> entries;
    try {
        entries = sevenZip ? SevenZipListing(fd, path) : ZipListing(fd, path);
        std::sort(entries->begin(), entries->end());
    } catch (const ArchiveError&) {
        // A refusal is a result here, not a finding, and the descriptor is still closed below.
        entries.reset();
    }
    ::close(fd);
    return entries;
}
