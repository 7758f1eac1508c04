#pragma once

#include "IndependentListing.h"

#include <optional>
#include <string>

// The entries of an archive as the archiver's own readers see them: names
// (a 7z name's UTF-16 units outside printable ASCII written as \uXXXX) and
// sizes, sorted; nothing where the reader refuses the archive.
std::optional<std::vector<ListedEntry>> ListWithOwnReader(const std::string& path, bool sevenZip);
