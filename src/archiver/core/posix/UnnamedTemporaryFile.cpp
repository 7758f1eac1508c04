/*
 * Gives a scratch file that has no name, trying in turn O_TMPFILE in the folder, tmpfile, and a
 * named file that is unlinked as soon as it is open.
 */
#include "UnnamedTemporaryFile.h"

#include "Failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

FileDescriptor UnnamedTemporaryFile(const std::string& folder, const std::string& archivePath) {
#ifdef O_TMPFILE
    FileDescriptor unnamed(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (unnamed.IsOpen()) {
        return unnamed;
    }
#endif
    if (std::FILE* file = std::tmpfile()) {
        // The duplicate keeps the file alive after fclose has closed the stream's own descriptor.
        FileDescriptor copy(::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0));
        std::fclose(file);
        if (copy.IsOpen()) {
            return copy;
        }
    }
    std::string name = folder + "/.varnel-scratch-XXXXXX";
    FileDescriptor named(::mkostemp(name.data(), O_CLOEXEC));
    if (!named.IsOpen()) {
        Fail(archivePath, std::string("cannot create a scratch file: ") + std::strerror(errno));
    }
    ::unlink(name.c_str());
    return named;
}
