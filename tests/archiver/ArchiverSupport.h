#pragma once

#include "IndependentReaders.h"
#include "Subprocess.h"

#include <string>
#include <vector>

// Runs the built archiver in a folder.
ProcessResult RunArchiver(const std::vector<std::string>& arguments, const std::string& folder,
                          unsigned long fileSizeLimit = 0);

// Files the archiver left in a folder while writing, which must never stay.
std::vector<std::string> TemporaryFilesIn(const std::string& folder);

// Text that compresses well but not trivially.
std::string TextLikeContent(std::size_t size, unsigned seed = 1);
