/*
 * Joins the PPMd model and range coder to byte streams. Decoding pulls packed bytes through a
 * refill callback, and each block is checked before the sink gets it.
 */
#include "PpmdCoder.h"

#include "Failure.h"
#include "ScratchBuffer.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t BlockSize = 1 << 16;
// The encoder's last bytes may be left out by other writers; no more.
constexpr std::uint64_t MissingBytesAllowed = 4;

[[noreturn]] void FailDamaged(const std::string& archivePath, const char* why) {
    Fail(archivePath, std::string("damaged PPMd data: ") + why);
}

} // namespace

// Coder takes the member Sink, declared before it and so already filled, since the parameter has
// been moved from.
PpmdEncoder::PpmdEncoder(const PpmdSettings& settings, PackedBytesSink sink)
    : Sink(std::move(sink)), Model(settings.Order, settings.MemorySize), Coder(Sink) {}

void DecodePpmd(const Bytes& properties, std::uint64_t unpackSize, ByteSource& packed,
                const DecodedSink& sink, const std::string& archivePath) {
    const std::optional<PpmdSettings> settings = PpmdSettingsFrom(properties);
    if (!settings) {
        Fail(archivePath, "unsupported PPMd properties");
    }
    PpmdModel model(settings->Order, settings->MemorySize);
    const PpmdByteInput::Refill refill = [&packed](std::uint8_t* buffer, std::size_t size) {
        return packed.Read(reinterpret_cast<char*>(buffer), size);
    };
    PpmdByteInput input(refill);
    PpmdRangeDecoder coder(input);
    // Empty output needs no code, so the coder is not started, though the properties have been
    // checked.
    if (unpackSize == 0) {
        return;
    }
    if (!coder.Start()) {
        FailDamaged(archivePath, "not a PPMd stream");
    }
    ScratchBuffer<std::uint8_t> block(BlockSize);
    for (std::uint64_t left = unpackSize; left > 0;) {
        // The last block may be short: 70000 bytes go out as 65536 and 4464.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        if (!model.Decode(block.data(), count, coder)) {
            FailDamaged(archivePath, "a code the encoder cannot have written");
        }
        // Checked per block, so one that ran too far past the end never reaches the sink, though
        // earlier blocks already have.
        if (input.BytesPastEnd() > MissingBytesAllowed) {
            FailDamaged(archivePath, "the data ends early");
        }
        sink(block.data(), count);
        left -= count;
    }
}
