#pragma once

#include "ByteSource.h"
#include "Bytes.h"

#include <cstdint>
#include <string>

// Reads of an archive at given offsets (pread), so that no file position is
// shared with anyone. A file that ends before the bytes asked for fails the
// run as a truncated archive, naming it.
void ReadExactlyAt(int fd, std::uint64_t offset, void* buffer, std::size_t size,
                   const std::string& archivePath);
Bytes ReadBytesAt(int fd, std::uint64_t offset, std::size_t size, const std::string& archivePath);
std::uint64_t FileSizeOf(int fd, const std::string& archivePath);

// The bytes [offset, offset + size) of a file, as a source.
class FileRange final : public ByteSource {
public:
    FileRange(int fd, std::uint64_t offset, std::uint64_t size, std::string archivePath)
        : Fd(fd), Offset(offset), Remaining(size), ArchivePath(std::move(archivePath)) {}
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    int Fd;
    std::uint64_t Offset;
    std::uint64_t Remaining;
    std::string ArchivePath;
};
