#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>

// Which file a name or a descriptor leads to: every name of one file has the
// same identity (POSIX: device and inode; Windows: volume serial number and
// file index).
struct FileIdentity {
    std::uint64_t Volume = 0;
    std::uint64_t Index = 0;
    bool operator==(const FileIdentity& other) const {
        return Volume == other.Volume && Index == other.Index;
    }
};

// What the archiver asks of a file, in the same terms on every platform.
struct FileStatus {
    FileIdentity Identity;
    // File type and permission bits; on Windows a read-only file has no
    // write bits and every other file is 0644.
    mode_t Mode = 0;
    std::uint64_t Size = 0;
    timespec Modified{};

    bool IsRegular() const { return (Mode & 0170000) == 0100000; }
};

// 0, or the error number (errno's) why the path has none.
int StatusOfPath(const std::string& path, FileStatus& status);
// The status of an open file; failures name `path`.
FileStatus StatusOfFile(int fd, const std::string& path);
// 0, or why this process may not read, or write, the named file.
int CheckReadable(const std::string& path);
int CheckWritable(const std::string& path);
// The permission bits a file created now gets.
mode_t NewFileMode();
