#pragma once

#include "Bytes.h"
#include "SevenZipEntries.h"

#include <cstdint>
#include <optional>
#include <vector>

// A 7z archive's header as this archiver reads and writes it: everything it
// holds, kept in the form it was stored in, so that an entry carried over
// into a new archive is written back exactly as it was.

struct SevenZipCoder {
    Bytes Id;
    Bytes Properties;
    std::uint64_t InStreams = 1; // the packed side
    std::uint64_t OutStreams = 1;
};

// Feeds the out stream OutIndex of one coder into the in stream InIndex of
// another (indices count the streams of all the folder's coders).
struct SevenZipBindPair {
    std::uint64_t InIndex = 0;
    std::uint64_t OutIndex = 0;
};

struct SevenZipPackStream {
    std::uint64_t Size = 0;
    std::optional<std::uint32_t> Crc;
};

struct SevenZipFolder {
    std::vector<SevenZipCoder> Coders;
    std::vector<SevenZipBindPair> BindPairs;
    std::vector<std::uint64_t> PackedStreams; // the in streams read from pack streams
    std::vector<std::uint64_t> UnpackSizes;   // one for each out stream
    std::optional<std::uint32_t> UnpackCrc;
    // The files' streams one after another in the folder's output.
    std::vector<std::uint64_t> SubstreamSizes;
    std::vector<std::optional<std::uint32_t>> SubstreamCrcs;

    // The out stream that no bind pair consumes: what the folder unpacks to.
    std::uint64_t MainOutStream() const;
    std::uint64_t UnpackSize() const { return UnpackSizes.at(MainOutStream()); }
};

struct SevenZipHeaderModel {
    std::uint64_t PackPosition = 0; // of the first pack stream, after the signature header
    std::vector<SevenZipPackStream> PackStreams;
    std::vector<SevenZipFolder> Folders; // take the pack streams in order
    SevenZipEntries Entries;             // those with a stream take the substreams in order
};
