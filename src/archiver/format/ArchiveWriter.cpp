/*
 * Chooses the writer by archive type: zip for Zip, otherwise 7z.
 */
#include "ArchiveWriter.h"

std::unique_ptr<ArchiveWriter> MakeArchiveWriter(const ArchiverOptions& options, OutputFile& out) {
    if (options.Type == ArchiveType::Zip) {
        return MakeZipWriter(options, out);
    }
    return MakeSevenZipWriter(options, out);
}
