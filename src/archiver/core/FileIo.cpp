/*
 * Reads ranges by offset, failing where the file ends too early.
 */
#include "FileIo.h"

#include <algorithm>

Bytes ReadBytesAt(int fd, std::uint64_t offset, std::size_t size, const std::string& file) {
    Bytes bytes(size);
    ReadExactlyAt(fd, offset, bytes.data(), size, file);
    return bytes;
}

std::size_t FileRange::Read(char* buffer, std::size_t size) {
    // With Remaining at 0 this asks for nothing and returns 0, the end mark.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, Remaining));
    ReadExactlyAt(Fd, Offset, buffer, wanted, File);
    Offset += wanted;
    Remaining -= wanted;
    return wanted;
}
