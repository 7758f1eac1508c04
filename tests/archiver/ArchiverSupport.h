#pragma once

#include "Subprocess.h"

#include <map>
#include <string>
#include <vector>

// Runs the built archiver in a folder.
ProcessResult RunArchiver(const std::vector<std::string>& arguments, const std::string& folder,
                          unsigned long fileSizeLimit = 0);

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

// Files the archiver left in a folder while writing, which must never stay.
std::vector<std::string> TemporaryFilesIn(const std::string& folder);

// Text that compresses well but not trivially.
std::string TextLikeContent(std::size_t size, unsigned seed = 1);
