#pragma once

#include "ByteSource.h"

#include <cstdint>
#include <string>

// Bytes of an open file from offset on, read with pread so that nothing
// depends on the descriptor's position. The file ending before `size`
// bytes fails the run as a truncated archive, naming it.
class FileRange final : public ByteSource {
public:
    FileRange(int fd, std::uint64_t offset, std::uint64_t size, std::string path)
        : Fd(fd), Offset(offset), Left(size), Path(std::move(path)) {}
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    int Fd;
    std::uint64_t Offset;
    std::uint64_t Left;
    std::string Path;
};

// Reads exactly size bytes at offset; fails as above.
void ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t size, const std::string& path);
