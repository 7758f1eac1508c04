/*
 * Opens files for reading; O_NONBLOCK keeps a FIFO without a writer from blocking the open.
 */
#include "OpenFile.h"

#include <cerrno>
#include <fcntl.h>

FileDescriptor OpenForReading(const std::string& path, int& error) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    error = file.IsOpen() ? 0 : errno;
    return file;
}
