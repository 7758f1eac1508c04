/*
 * Reads an entry's content from a descriptor or from memory, with each source counting down what
 * it has left.
 */
#include "ByteSource.h"

#include "FileIo.h"

#include <algorithm>

std::size_t ByteSource::ReadFully(char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const std::size_t got = Read(buffer + filled, size - filled);
        // A short count is not the end; only 0 stops the loop.
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return filled;
}

std::size_t FileSource::Read(char* buffer, std::size_t size) {
    if (Left == 0) {
        return 0;
    }
    const std::size_t got =
        ReadSome(Fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, Left)), Path);
    // If the file has shrunk, ReadSome returns 0 while Left is still above 0.
    Left -= got;
    return got;
}

std::size_t MemorySource::Read(char* buffer, std::size_t size) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, Remaining));
    std::copy_n(Data, count, buffer);
    Data += count;
    Remaining -= count;
    return count;
}
