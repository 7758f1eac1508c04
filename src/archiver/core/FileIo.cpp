#include "FileIo.h"

#include "Failure.h"

void ReadExactlyAt(int fd, void* buffer, std::size_t size, std::uint64_t offset,
                   const std::string& file) {
    if (ReadAt(fd, buffer, size, offset, file) != size) {
        Fail(file, "truncated archive");
    }
}
