/*
 * Waits for exclusive flock locks, on an open file or on a folder standing for a name. The lock
 * belongs to the open descriptor, so closing that ends it.
 */
#include "FileLock.h"

#include "Failure.h"
#include "FileDescriptor.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int DescriptorOf(void* handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

} // namespace

void LockExclusively(int fd, const std::string& path) {
    while (::flock(fd, LOCK_EX) != 0) {
        // A signal can interrupt the wait, which then starts again.
        if (errno != EINTR) {
            FailWithErrno(path, errno);
        }
    }
}

NameLock::NameLock(const std::string& path) {
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) {
        FailWithErrno(path, errno);
    }
    LockExclusively(folder.Get(), path);
    // Released only once locked, so a failed lock still closes the folder.
    Handle = reinterpret_cast<void*>(static_cast<std::intptr_t>(folder.Release()));
}

NameLock::~NameLock() {
    ::close(DescriptorOf(Handle));
}

bool OpenFileCanBeReplaced() {
    return true;
}
