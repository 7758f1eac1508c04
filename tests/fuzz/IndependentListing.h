#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What Debian's 7zz lists of an archive: the fuzzed update's independent
// witness of what an old archive held.

struct ListedEntry {
    std::string Path;
    std::uint64_t Size = 0;
    bool IsFolder = false;
    bool operator<(const ListedEntry& other) const;
    bool operator==(const ListedEntry& other) const;
};

struct IndependentListing {
    std::vector<ListedEntry> Entries; // sorted
    // Whatever 7zz reported besides the entries: its errors and warnings,
    // or a failure to open; empty when it found the archive sound.
    std::string Complaints;
};

// Lists the archive at path, of the type ("7z" or "zip") named, with 7zz
// from the PATH; the path is passed as a plain argument, never through a
// shell.
IndependentListing ListWith7zz(const std::string& path, const std::string& type);
