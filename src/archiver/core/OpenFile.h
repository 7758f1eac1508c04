#pragma once

#include "FileDescriptor.h"

#include <string>

// Opens a file for reading, in binary mode, without waiting for a writer of
// a pipe, and so that others may still read, write, rename or delete it.
// Returns a closed descriptor and sets `error` (errno's numbers) on failure.
FileDescriptor OpenForReading(const std::string& path, int& error);
