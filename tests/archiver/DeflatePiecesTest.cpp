// Deflate streams decoded in pieces on several threads must give what a
// reader decoding from the front gives, whether or not their pieces stand
// alone. The streams come from zlib (through Python), not from our writer.

#include "ArchiverSupport.h"
#include "Crc32.h"
#include "Failure.h"
#include "ScratchFolder.h"
#include "StreamDecoders.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Writes input.bin and stream.bin: 3.5 MiB of random bytes, deflated with a
// flush of the given kind after every 1.2 MiB. Each part starts with the
// last kilobyte of the part before, so a sync flush leaves references back
// across it, which a piece decoded alone cannot follow; a full flush does not.
constexpr const char* MakeStreamScript = R"(
import random, sys, zlib
random.seed(5)
flush = {'sync': zlib.Z_SYNC_FLUSH, 'full': zlib.Z_FULL_FLUSH, 'none': None}[sys.argv[1]]
compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
data, stream = b'', b''
while len(data) < 3_500_000:
    part = data[-1000:] + random.randbytes(1_200_000)
    data += part
    stream += compressor.compress(part)
    if flush is not None:
        stream += compressor.flush(flush)
stream += compressor.flush()
open('input.bin', 'wb').write(data)
open('stream.bin', 'wb').write(stream)
)";

TEST(DeflatePieces, EveryStreamDecodesToItsBytesAndADamagedOneFails) {
    for (const char* flush : {"sync", "full", "none"}) {
        SCOPED_TRACE(flush);
        ScratchFolder scratch;
        const ProcessResult made =
            RunCollecting({"python3", "-c", MakeStreamScript, flush}, {}, scratch.Path());
        ASSERT_EQ(made.ExitCode, 0) << made.Errors;
        const std::string input = ReadFile(scratch / "input.bin");
        std::string stream = ReadFile(scratch / "stream.bin");
        ASSERT_GT(stream.size(), std::size_t{3} << 20) << "large enough for several pieces";
        const PackedReader read = [&stream](std::uint64_t offset, std::uint8_t* buffer,
                                            std::size_t size) {
            ASSERT_LE(offset + size, stream.size());
            std::memcpy(buffer, stream.data() + offset, size);
        };

        const DecodedSum sum =
            SumDeflateInPieces(read, stream.size(), input.size(), {4, 1 << 30}, "a.zip");
        EXPECT_EQ(sum.Size, input.size());
        EXPECT_EQ(sum.Crc, UpdateCrc32(0, input.data(), input.size()));

        stream[stream.size() / 2] = static_cast<char>(stream[stream.size() / 2] ^ 0x20);
        try {
            const DecodedSum damaged =
                SumDeflateInPieces(read, stream.size(), input.size(), {4, 1 << 30}, "a.zip");
            EXPECT_NE(damaged.Crc, sum.Crc) << "a changed byte went unnoticed";
        } catch (const ArchiveError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("a.zip: ", 0), 0u) << error.what();
        }
    }
}

} // namespace
