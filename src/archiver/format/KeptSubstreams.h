#pragma once

#include "SevenZipModel.h"
#include "StreamDecoders.h"

#include <cstdint>
#include <string>
#include <vector>

// Splits a solid folder's unpacked bytes into its files' streams, hands on
// those of the files kept and drops the others, and checks every kept
// stream against the CRC the old archive gave it.
class KeptSubstreams {
public:
    // keep: one flag for each of the folder's substreams.
    KeptSubstreams(const SevenZipFolder& folder, std::vector<bool> keep, DecodedSink kept,
                   std::string archivePath);

    void Take(const std::uint8_t* data, std::size_t size);
    // Fails unless the folder gave exactly its substreams' bytes.
    void Finish();

    const std::vector<std::uint64_t>& Sizes() const { return KeptSizes; }
    const std::vector<std::optional<std::uint32_t>>& Crcs() const { return KeptCrcs; }
    std::uint64_t Total() const { return KeptTotal; }

private:
    void EndSubstream();

    const SevenZipFolder& Folder;
    std::vector<bool> Keep;
    DecodedSink Kept;
    std::string ArchivePath;
    std::size_t Current = 0;
    std::uint64_t Left = 0; // of the current substream
    std::uint32_t Crc = 0;
    std::vector<std::uint64_t> KeptSizes;
    std::vector<std::optional<std::uint32_t>> KeptCrcs;
    std::uint64_t KeptTotal = 0;
};
