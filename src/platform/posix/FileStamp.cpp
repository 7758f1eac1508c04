/*
 * Fills the stamp from a single stat call; a failure or anything but a regular file leaves the
 * defaults.
 */
#include "platform/FileStamp.h"

#include <sys/stat.h>

FileStamp StampOfFile(const std::string& narrowPath) {
    struct stat status {};
    FileStamp stamp;
    if (::stat(narrowPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return stamp;
    }
    stamp.Exists = true;
    stamp.Device = static_cast<std::uint64_t>(status.st_dev);
    stamp.Identity = static_cast<std::uint64_t>(status.st_ino);
    stamp.Size = static_cast<std::uint64_t>(status.st_size);
    // In nanoseconds: 2 s and 5 ns give 2000000005.
    stamp.Modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return stamp;
}
