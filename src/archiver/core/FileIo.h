#pragma once

#include "ByteSource.h"
#include "Bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reading and writing at an offset of an open file, so that no file position
// is shared with anyone, the same on every platform. Failures name `file`; a
// file that ends before the bytes asked for is a truncated archive.

void ReadExactlyAt(int fd, std::uint64_t offset, void* buffer, std::size_t size,
                   const std::string& file);
Bytes ReadBytesAt(int fd, std::uint64_t offset, std::size_t size, const std::string& file);
void WriteAt(int fd, std::uint64_t offset, const void* data, std::size_t size,
             const std::string& file);
// Reads from the file's position; 0 only at its end.
std::size_t ReadSome(int fd, void* buffer, std::size_t size, const std::string& file);
std::uint64_t FileSizeOf(int fd, const std::string& file);

// The bytes [offset, offset + size) of a file, as a source.
class FileRange final : public ByteSource {
public:
    FileRange(int fd, std::uint64_t offset, std::uint64_t size, std::string file)
        : Fd(fd), Offset(offset), Remaining(size), File(std::move(file)) {}
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    int Fd;
    std::uint64_t Offset;
    std::uint64_t Remaining;
    std::string File;
};

// Puts what was written to the file on the disk.
void FlushToDisk(int fd, const std::string& file);
// Puts a folder's entries on the disk, where that is a step of its own; a
// failure is not the run's, which has done what it could.
void FlushFolder(const std::string& folder);
