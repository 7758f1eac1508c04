#pragma once

#include "ByteSource.h"
#include "FileDescriptor.h"
#include "SevenZipModel.h"
#include "StreamDecoders.h"

#include <cstdint>
#include <string>

// PPMd, which only libarchive encodes and decodes here.

// What was read from the input while libarchive encoded it.
struct PpmdInput {
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0;
};

// Encodes the content with PPMd at the level into a 7z archive of one entry
// in a scratch file of the folder, whose one folder the caller copies into
// the real archive. `size` is what the input is expected to hold.
FileDescriptor EncodePpmdAside(ByteSource& content, std::uint64_t size, int level,
                               const std::string& folder, const std::string& archivePath,
                               PpmdInput& input);

// Decodes the first entry of the 7z archive open on fd (read from its start)
// and hands its bytes to sink. Failures name the archive.
void DecodeFirstEntryWithLibarchive(int fd, const DecodedSink& sink,
                                    const std::string& archivePath);

// Unpacks a PPMd folder of the archive on fd through libarchive: its packed
// stream is copied into a scratch archive of that one folder, which
// libarchive reads.
void DecodePpmdFolder(int fd, std::uint64_t packOffset, std::uint64_t packSize,
                      const SevenZipFolder& folder, const DecodedSink& sink,
                      const std::string& archivePath);
