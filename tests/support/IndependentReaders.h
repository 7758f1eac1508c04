#pragma once

#include <map>
#include <string>
#include <vector>

// Readers of archives that share no code with the archiver: Debian's 7zz and
// Python's zipfile.

// One entry of an archive as Debian's 7zz lists it (`7zz l -slt`): Path, Size,
// Method, Modified, Attributes and the rest, keyed by their names.
using ListedEntry = std::map<std::string, std::string>;

struct SevenZipListing {
    bool Readable = false;
    std::string Type; // of the archive: 7z or zip
    std::vector<ListedEntry> Entries;
};

SevenZipListing ListWith7zz(const std::string& archive);
bool TestsCleanWith7zz(const std::string& archive);
std::string ExtractWith7zz(const std::string& archive, const std::string& entry);

// One entry as Python's zipfile sees it, content included.
struct ZipEntry {
    std::string Name;
    int CompressType = -1; // 0 stored, 8 deflated
    unsigned Mode = 0;     // the Unix permission bits kept in the external attributes
    std::string Modified;  // YYYY-MM-DD HH:MM:SS
    std::string Content;
};

std::vector<ZipEntry> ReadWithPythonZipfile(const std::string& archive);
