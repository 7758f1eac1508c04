/*
 * Gathers small appends in Pending, which belongs at file offset Written. The destructor writes
 * nothing, so Flush must follow the last append.
 */
#include "OutputFile.h"

#include "FileIo.h"

namespace {

constexpr std::size_t BufferSize = 1 << 20;

} // namespace

OutputFile::OutputFile(int fd, std::string archivePath) : Fd(fd), Archive(std::move(archivePath)) {
    Pending.reserve(BufferSize);
}

void OutputFile::Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (Pending.size() + size > BufferSize) {
        Flush();
    }
    if (size >= BufferSize) {
        WriteAt(Written, bytes, size);
        Written += size;
        return;
    }
    Pending.insert(Pending.end(), bytes, bytes + size);
}

void OutputFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    // The range reaches bytes still in Pending, which a later flush would write over the patch.
    if (offset + size > Written) {
        Flush();
    }
    ::WriteAt(Fd, offset, data, size, Archive);
}

void OutputFile::Flush() {
    if (Pending.empty()) {
        return;
    }
    std::vector<std::uint8_t> bytes;
    bytes.swap(Pending);
    const std::uint64_t at = Written;
    // Advanced before the write, so WriteAt finds the range below Written and does not flush
    // again.
    Written += bytes.size();
    WriteAt(at, bytes.data(), bytes.size());
    bytes.clear();
    Pending.swap(bytes);
}
