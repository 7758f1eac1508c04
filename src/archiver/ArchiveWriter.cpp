/*
 * Picks the writer for a new archive: zip has one route, while 7z goes to libarchive only for Ppmd
 * or Deflate at a level other than 0.
 */
#include "ArchiveWriter.h"

std::unique_ptr<ArchiveWriter> MakeArchiveWriter(const ArchiverOptions& options, int fd,
                                                 const std::string& archivePath) {
    if (options.Type == ArchiveType::Zip) {
        return MakeZipWriter(options, fd, archivePath);
    }
    // Level 0 overrides the method: Ppmd at level 0 still takes the 7z writer.
    const bool ours = options.Level == 0 || options.Compression == Method::Lzma2 ||
                      options.Compression == Method::Lzma || options.Compression == Method::Bzip2 ||
                      options.Compression == Method::Copy;
    return ours ? MakeSevenZipWriter(options, fd, archivePath)
                : MakeLibarchiveWriter(options, fd, archivePath);
}
