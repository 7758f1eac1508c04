#include "ByteSource.h"

#include "FileIo.h"

std::size_t ByteSource::ReadFully(char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const std::size_t got = Read(buffer + filled, size - filled);
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return filled;
}

std::size_t FileSource::Read(char* buffer, std::size_t size) {
    return ReadSome(Fd, buffer, size, Path);
}
