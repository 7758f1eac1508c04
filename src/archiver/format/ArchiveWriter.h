#pragma once

#include "ArchiverOptions.h"
#include "ByteSource.h"
#include "OutputFile.h"

#include <memory>

// Writes one new archive, entry after entry, through the output file that
// the update owns. Every writer, whoever encodes for it, writes there.
class ArchiveWriter {
public:
    virtual ~ArchiveWriter() = default;
    virtual void Add(const EntryInfo& entry, ByteSource& content) = 0;
    // Completes the archive; nothing of it is valid before.
    virtual void Finish() = 0;
};

// Our own writers for 7z with LZMA2, LZMA, BZip2 and Copy, and for zip;
// libarchive's for the methods it alone encodes (PPMd, and Deflate in 7z).
std::unique_ptr<ArchiveWriter> MakeArchiveWriter(const ArchiverOptions& options, OutputFile& out);

std::unique_ptr<ArchiveWriter> MakeLibarchiveWriter(const ArchiverOptions& options,
                                                    OutputFile& out);
std::unique_ptr<ArchiveWriter> MakeSevenZipWriter(const ArchiverOptions& options, OutputFile& out);
std::unique_ptr<ArchiveWriter> MakeZipWriter(const ArchiverOptions& options, OutputFile& out);
