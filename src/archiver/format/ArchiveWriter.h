#pragma once

#include "ArchiverOptions.h"
#include "ByteSource.h"
#include "OutputFile.h"

#include <memory>
#include <string>
#include <vector>

// The archive a run adds to, open (and locked by the update) for the whole
// run. Writers read it at offsets, never through its file position.
struct OldArchive {
    int Fd = -1;
    std::string Path;
};

// Writes one new archive through the output file that the update owns.
// Every writer, whoever encodes for it, writes there. The update calls, in
// this order: KeepOldEntries (when there is an old archive), Add for each
// new file, Finish, then CheckWritten on the finished file.
class ArchiveWriter {
public:
    virtual ~ArchiveWriter() = default;
    // Carries every entry of the old archive over, except those that a new
    // file of one of these names (the files' own names) replaces.
    virtual void KeepOldEntries(const OldArchive& old,
                                const std::vector<std::string>& replacedNames) = 0;
    virtual void Add(const EntryInfo& entry, ByteSource& content) = 0;
    // Completes the archive; nothing of it is valid before.
    virtual void Finish() = 0;
    // Reads the finished archive back from fd as a reader would and decodes
    // every entry that Add wrote, comparing it with what was read from the
    // input; fails, naming the archive, on any difference.
    virtual void CheckWritten(int fd) = 0;
};

// Our own writers: 7z for every method, and zip.
std::unique_ptr<ArchiveWriter> MakeArchiveWriter(const ArchiverOptions& options, OutputFile& out);

std::unique_ptr<ArchiveWriter> MakeSevenZipWriter(const ArchiverOptions& options, OutputFile& out);
std::unique_ptr<ArchiveWriter> MakeZipWriter(const ArchiverOptions& options, OutputFile& out);
