#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The archive being written: appends through a buffer, and patches bytes
// already written (headers whose sizes are only known afterwards). Every
// failure names the archive, whatever temporary file it goes to.
class OutputFile {
public:
    OutputFile(int fd, std::string archivePath);
    ~OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, std::size_t size);
    void Write(const std::vector<std::uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }
    // Where the next byte goes, from the start of the file.
    std::uint64_t Position() const { return Written + Pending.size(); }
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    void Flush();
    const std::string& ArchivePath() const { return Archive; }

private:
    int Fd;
    std::string Archive;
    std::vector<std::uint8_t> Pending;
    std::uint64_t Written = 0;
};
