#pragma once

#include <cstdint>
#include <string>

// What tells one version of a regular file from another: a file put in
// its place by a rename has another identity, whatever its size and time.
struct FileStamp {
    bool Exists = false;
    std::uint64_t Device = 0;
    std::uint64_t Identity = 0;
    std::uint64_t Size = 0;
    std::int64_t Modified = 0;

    bool operator==(const FileStamp& other) const {
        return Exists == other.Exists && Device == other.Device && Identity == other.Identity &&
               Size == other.Size && Modified == other.Modified;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the regular file of this name, the name taken literally (on
// Windows in extended-length form, so that a trailing dot or a long path is
// not changed on the way); Exists is false for anything else. The path is in
// the system's narrow encoding.
FileStamp StampOfFile(const std::string& narrowPath);
