#pragma once

#include "ArchiverOptions.h"
#include "SevenZipModel.h"
#include "StreamDecoders.h"

#include <cstdint>
#include <string>

// What a coder of a folder is, by its id, for the messages that name it.
std::string SevenZipCoderName(const Bytes& id);
bool IsSevenZipEncryption(const SevenZipCoder& coder);

// Unpacks a folder whose one packed stream lies at packOffset in the file
// open on fd, handing the folder's bytes to sink, and checks the folder's
// CRC where it has one. Decodes Copy, LZMA, LZMA2, BZip2, Deflate and PPMd,
// each of them behind the branch converters and Delta; anything else
// (BCJ2, encryption, ...) fails the run, saying which coder has no
// decoder here and what the folder is (`role`, e.g. "the header").
// A dictionary or model that the memory budget cannot hold fails the run
// for memory before anything is reserved; a dictionary larger than the
// folder is cut to the folder's size. Failures name the archive.
void DecodeSevenZipFolder(int fd, std::uint64_t packOffset, std::uint64_t packSize,
                          const SevenZipFolder& folder, const DecodedSink& sink,
                          const std::string& archivePath, const std::string& role,
                          const EncoderBudget& budget);
