#include "ArchiveWriter.h"

#include "LibarchiveReader.h"

#include <algorithm>

std::unique_ptr<ArchiveWriter> MakeArchiveWriter(const ArchiverOptions& options, OutputFile& out) {
    if (options.Type == ArchiveType::Zip) {
        return MakeZipWriter(options, out);
    }
    return MakeSevenZipWriter(options, out);
}

void ReencodeOldEntries(const OldArchive& old, ArchiveType type,
                        const std::vector<std::string>& replacedNames, ArchiveWriter& writer) {
    LibarchiveArchiveReader reader(old.Path, type);
    while (const std::optional<EntryInfo> entry = reader.Next()) {
        if (std::find(replacedNames.begin(), replacedNames.end(), entry->Name) ==
            replacedNames.end()) {
            writer.Add(*entry, reader.Content());
        }
    }
}
