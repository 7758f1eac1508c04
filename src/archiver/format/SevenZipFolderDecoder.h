#pragma once

#include "ArchiverOptions.h"
#include "SevenZipModel.h"
#include "StreamDecoders.h"

#include <cstdint>
#include <string>

// What a coder of a folder is, by its id, for the messages that name it.
std::string SevenZipCoderName(const Bytes& id);
bool IsSevenZipEncryption(const SevenZipCoder& coder);

// Where one of a folder's packed streams lies in the archive's file.
struct SevenZipPackedPlace {
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
};

// Unpacks a folder whose one packed stream lies at packOffset in the file
// open on fd, handing the folder's bytes to sink, and checks the folder's
// CRC where it has one. Decodes Copy, LZMA, LZMA2, BZip2, Deflate and PPMd,
// each of them behind the branch converters and Delta; anything else
// (a BCJ2 folder, which only the overload below reads; encryption, ...) fails the run, saying which
// coder has no decoder here and what the folder is (`role`, e.g. "the header"). A dictionary or
// model that the memory budget cannot hold fails the run for memory before anything is reserved; a
// dictionary larger than the folder is cut to the folder's size. Failures name the archive.
void DecodeSevenZipFolder(int fd, std::uint64_t packOffset, std::uint64_t packSize,
                          const SevenZipFolder& folder, const DecodedSink& sink,
                          const std::string& archivePath, const std::string& role,
                          const EncoderBudget& budget);

// The same for a folder of any number of packed streams, given where each
// lies in the order the folder lists them. A BCJ2 folder is decoded too:
// each of its four streams is a packed stream, as it is or through a chain
// of the coders above; the call, jump and decision streams are held in
// memory (failing for memory where the budget cannot hold them) while the
// main stream is decoded through them.
void DecodeSevenZipFolder(int fd, const std::vector<SevenZipPackedPlace>& packed,
                          const SevenZipFolder& folder, const DecodedSink& sink,
                          const std::string& archivePath, const std::string& role,
                          const EncoderBudget& budget);
