#include "TemporaryArchive.h"

#include "Failure.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TemporaryArchive::TemporaryArchive(const std::string& archivePath, mode_t mode)
    : ArchivePath(archivePath) {
    const std::string folder = FolderOf(archivePath);
    TemporaryPath = folder + "/." + FileNameOf(archivePath) + ".tmp-XXXXXX";
    File = FileDescriptor(::mkstemp(TemporaryPath.data()));
    if (!File.IsOpen()) {
        Fail(folder, std::string("cannot write here: ") + std::strerror(errno));
    }
    ::fchmod(File.Get(), mode);
}

TemporaryArchive::~TemporaryArchive() {
    if (!Kept) {
        ::unlink(TemporaryPath.c_str());
    }
}

void TemporaryArchive::SyncAndClose() {
    if (::fsync(File.Get()) != 0 || ::close(File.Release()) != 0) {
        FailWithErrno(ArchivePath, errno);
    }
}
