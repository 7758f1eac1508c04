/*
 * Walks through a folder's unpacked bytes with one cursor: Current is the substream being filled
 * and Left the bytes it still lacks. Take may be called with pieces of any size, and EndSubstream
 * closes each stream as its last byte arrives. Finish must follow the last Take to catch a short
 * folder. The folder is held by reference and has to outlive this object.
 */
#include "KeptSubstreams.h"

#include "Crc32.h"
#include "Failure.h"
#include "SevenZipDamage.h"

#include <algorithm>

KeptSubstreams::KeptSubstreams(const SevenZipFolder& folder, std::vector<bool> keep,
                               DecodedSink kept, std::string archivePath)
    : Folder(folder), Keep(std::move(keep)), Kept(std::move(kept)),
      ArchivePath(std::move(archivePath)) {
    if (Keep.size() != Folder.SubstreamSizes.size() ||
        Folder.SubstreamCrcs.size() != Folder.SubstreamSizes.size()) {
        FailSevenZipDamage(ArchivePath, "a folder's files do not match its streams");
    }
    if (!Folder.SubstreamSizes.empty()) {
        Left = Folder.SubstreamSizes[0];
    }
    // Streams of no bytes end before any data comes.
    while (Current < Folder.SubstreamSizes.size() && Left == 0) {
        EndSubstream();
    }
}

void KeptSubstreams::Take(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        if (Current == Folder.SubstreamSizes.size()) {
            FailSevenZipDamage(ArchivePath, "a solid block holds more than its files");
        }
        // A piece may span streams: with sizes 3, 0 and 4, five bytes fill the first, close the
        // empty second and leave the third lacking 2.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, Left));
        if (Keep[Current]) {
            Crc = UpdateCrc32(Crc, data, count);
            Kept(data, count);
        }
        data += count;
        size -= count;
        Left -= count;
        while (Current < Folder.SubstreamSizes.size() && Left == 0) {
            EndSubstream();
        }
    }
}

void KeptSubstreams::EndSubstream() {
    if (Keep[Current]) {
        // A stream without a stored CRC passes unchecked, but the computed one is still recorded.
        const std::optional<std::uint32_t>& stored = Folder.SubstreamCrcs[Current];
        if (stored && *stored != Crc) {
            FailSevenZipDamage(ArchivePath, "a file of a solid block does not match its CRC");
        }
        KeptSizes.push_back(Folder.SubstreamSizes[Current]);
        KeptCrcs.push_back(Crc);
        KeptTotal += Folder.SubstreamSizes[Current];
    }
    // Reset even after a dropped stream, so that the next one starts from zero.
    Crc = 0;
    ++Current;
    if (Current < Folder.SubstreamSizes.size()) {
        Left = Folder.SubstreamSizes[Current];
    }
}

void KeptSubstreams::Finish() {
    if (Current != Folder.SubstreamSizes.size()) {
        FailSevenZipDamage(ArchivePath, "a solid block holds less than its files");
    }
}
