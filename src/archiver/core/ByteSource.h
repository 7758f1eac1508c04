#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>

// What an archive keeps of one entry besides its content.
struct EntryInfo {
    std::string Name; // as stored: the file's own name, UTF-8
    std::uint64_t Size = 0;
    bool SizeKnown = true; // entries of old archives may not tell
    mode_t Mode = 0100644; // file type and permission bits
    timespec Modified{};
    bool IsDirectory() const { return (Mode & 0170000) == 0040000; }
};

// The content of one entry, read front to back in blocks.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to size bytes; returns how many, 0 only at the end.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;

    // Reads until the buffer is full or the content ends.
    std::size_t ReadFully(char* buffer, std::size_t size);

    // The file the content is read from, for reading it again; empty where
    // it comes from elsewhere.
    virtual std::string FilePath() const { return {}; }
};

// A file on disk, read through its descriptor up to the size it had when
// the run found it: a log that grows while it is read is archived as it
// was, and a run never chases a file that grows faster than it compresses.
class FileSource final : public ByteSource {
public:
    FileSource(int fd, std::string path, std::uint64_t size)
        : Fd(fd), Path(std::move(path)), Left(size) {}
    std::size_t Read(char* buffer, std::size_t size) override;
    std::string FilePath() const override { return Path; }

private:
    int Fd;
    std::string Path;
    std::uint64_t Left;
};

// Bytes in memory that the caller keeps while they are read.
class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : Data(data), Remaining(size) {}
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    const std::uint8_t* Data;
    std::size_t Remaining;
};
