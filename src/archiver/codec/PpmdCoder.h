#pragma once

#include "ByteSource.h"
#include "PpmdModel.h"
#include "PpmdSettings.h"
#include "StreamDecoders.h"

#include <cstdint>
#include <string>

// PPMd as 7z codes it, streaming both ways.

// Bytes in, packed bytes out through the sink as they are made.
class PpmdEncoder {
public:
    PpmdEncoder(const PpmdSettings& settings, PackedBytesSink sink);
    void Encode(const std::uint8_t* data, std::size_t size) { Model.Encode(data, size, Coder); }
    // Hands the packed bytes made so far to the sink, which otherwise gets
    // them in large blocks.
    void Flush() { Coder.Flush(); }
    // Ends the code; nothing may be encoded after it.
    void Finish() { Coder.Finish(); }
    // After Finish, the model's memory may serve a decoder, started over.
    PpmdModel& StartedOverModel() {
        Model.StartOver();
        return Model;
    }
    std::uint64_t PackedSize() const { return Coder.BytesWritten(); }

private:
    PackedBytesSink Sink;
    PpmdModel Model;
    PpmdRangeEncoder Coder;
};

// Decodes exactly unpackSize bytes from the packed stream, handing them to
// sink block by block. Properties outside the model's limits, a code the
// encoder cannot have written and a stream that ends early fail the run,
// naming the archive; a model too large for memory throws std::bad_alloc.
void DecodePpmd(const Bytes& properties, std::uint64_t unpackSize, ByteSource& packed,
                const DecodedSink& sink, const std::string& archivePath);
