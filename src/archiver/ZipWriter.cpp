/*
 * Hands zip archives on to the libarchive writer with unchanged arguments.
 */
#include "ArchiveWriter.h"

std::unique_ptr<ArchiveWriter> MakeZipWriter(const ArchiverOptions& options, int fd,
                                             const std::string& archivePath) {
    return MakeLibarchiveWriter(options, fd, archivePath);
}
