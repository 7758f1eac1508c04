#include "ArchiveWriter.h"

std::unique_ptr<ArchiveWriter> MakeArchiveWriter(const ArchiverOptions& options, OutputFile& out) {
    if (options.Type == ArchiveType::Zip) {
        return MakeZipWriter(options, out);
    }
    switch (options.Compression) {
    case Method::Lzma2:
    case Method::Lzma:
    case Method::Bzip2:
    case Method::Copy:
        return MakeSevenZipWriter(options, out);
    case Method::Ppmd:
    case Method::Deflate:
        break;
    }
    return MakeLibarchiveWriter(options, out);
}
