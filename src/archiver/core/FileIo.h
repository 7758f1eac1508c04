#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reading and writing at an offset of an open file, the same on every
// platform. Failures name `file`.

// Reads until the buffer is full or the file ends; returns how many bytes.
std::size_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset,
                   const std::string& file);
// Reads exactly size bytes, or fails with "truncated archive".
void ReadExactlyAt(int fd, void* buffer, std::size_t size, std::uint64_t offset,
                   const std::string& file);
void WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset,
             const std::string& file);
// Reads from the file's position; 0 only at its end.
std::size_t ReadSome(int fd, void* buffer, std::size_t size, const std::string& file);
// The file's size.
std::uint64_t FileSize(int fd, const std::string& file);
// Puts what was written to the file on the disk.
void FlushToDisk(int fd, const std::string& file);
// Puts a folder's entries on the disk, where that is a step of its own; a
// failure is not the run's, which has done what it could.
void FlushFolder(const std::string& folder);
