#pragma once

#include "BranchEncoder.h"
#include "ByteSource.h"
#include "FilterDecoder.h"
#include "Lzma2Pieces.h"
#include "ScratchBuffer.h"

#include <cstdint>
#include <optional>
#include <vector>

// A file's content with a branch filter applied, read front to back on the
// one thread that reads the file, so that the filter sees the whole stream
// in order before any coder cuts it into chunks. It keeps the size and
// CRC-32 of the bytes it read, which the archive records, apart from those
// of the filtered bytes it gave, which the coder packs. Asked to, it also
// undoes the filter on what it gives with liblzma's decoder, for a coder
// whose check decodes its own output while it writes.
class BranchFilteredSource final : public ByteSource {
public:
    BranchFilteredSource(ByteSource& input, BranchFilter filter, bool undoAsGiven,
                         const std::string& archivePath);
    std::size_t Read(char* buffer, std::size_t size) override;
    // No file holds the filtered bytes: a reader of the input file would
    // find other bytes than those packed.
    std::string FilePath() const override { return {}; }

    std::uint64_t InputSize() const { return ReadSize; }
    std::uint32_t InputCrc() const { return ReadCrc; }
    std::uint32_t FilteredCrc() const { return GivenCrc; }
    // What the filter's decoder made of every byte given, once all are.
    DecodedSum Undone();
    // The encoder as it stood before each block, about one every MiB.
    const std::vector<BranchEncoder>& ResumePoints() const { return Resumes; }

private:
    ByteSource& Input;
    BranchEncoder Encoder;
    ScratchBuffer<std::uint8_t> Buffer;
    std::size_t Begin = 0; // the next byte to give
    std::size_t Final = 0; // the end of the converted bytes
    std::size_t End = 0;   // the end of the bytes read
    bool Ended = false;
    std::uint64_t ReadSize = 0;
    std::uint32_t ReadCrc = 0;
    std::uint32_t GivenCrc = 0;
    std::vector<BranchEncoder> Resumes;
    std::string ArchivePath;
    DecodedSum UndoneSum;
    DecodedSink CountUndone;
    std::optional<FilterDecoder> Undo;
};

// The filtered bytes at any offset of a stream of inputSize bytes, filtered
// again from the input from the last resume point before them; false where
// the input cannot give its bytes. Safe to call from several threads.
OriginalReader FilteredBytesReader(OriginalReader input, std::uint64_t inputSize,
                                   std::vector<BranchEncoder> resumes);
