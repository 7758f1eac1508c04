#pragma once

#include <string>

// Paths as the archiver takes them: UTF-8, split on '/' and, on Windows,
// on '\' too.

// The folder a path names a file in ("." for a bare name).
std::string FolderOf(const std::string& path);
// The last component of a path.
std::string FileNameOf(const std::string& path);
