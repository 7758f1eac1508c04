// Deflate streams that zlib writes, in every kind of block, are walked to
// their final block, made continuable and joined: zlib must then read the
// joined stream as both inputs one after the other, and a cut stream must
// be refused.

#include "DeflateJoin.h"

#include "ArchiverSupport.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Stream = std::vector<std::uint8_t>;

// Compresses the whole input in a single deflate call: the buffer is sized from deflateBound, so
// Z_FINISH can reach Z_STREAM_END without a loop. Negative window bits give raw Deflate with no
// zlib header or checksum, which is what the block walker reads.
Stream Deflated(const std::string& input, int level, int strategy) {
    z_stream zip{};
    EXPECT_EQ(deflateInit2(&zip, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
    Stream out(deflateBound(&zip, static_cast<uLong>(input.size())) + 64);
    zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zip.avail_in = static_cast<uInt>(input.size());
    zip.next_out = out.data();
    zip.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zip, Z_FINISH), Z_STREAM_END);
    // Cut to the bytes really written, because the tests take the vector's size as the stream's
    // exact length.
    out.resize(zip.total_out);
    deflateEnd(&zip);
    return out;
}

// Decodes raw Deflate through a 64 KiB block. A stream that runs out before its final block makes
// inflate return Z_BUF_ERROR, which ends the loop and fails the Z_STREAM_END check.
std::string Inflated(const Stream& stream) {
    z_stream unzip{};
    EXPECT_EQ(inflateInit2(&unzip, -MAX_WBITS), Z_OK);
    std::string out;
    std::vector<char> block(1 << 16);
    unzip.next_in = const_cast<Bytef*>(stream.data());
    unzip.avail_in = static_cast<uInt>(stream.size());
    int status = Z_OK;
    while (status == Z_OK) {
        unzip.next_out = reinterpret_cast<Bytef*>(block.data());
        unzip.avail_out = static_cast<uInt>(block.size());
        status = inflate(&unzip, Z_NO_FLUSH);
        // Appended before the loop tests the status, since the call that returns Z_STREAM_END may
        // also deliver the last bytes.
        out.append(block.data(), block.size() - unzip.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    EXPECT_EQ(unzip.avail_in, 0u) << "the stream ends where its final block ends";
    inflateEnd(&unzip);
    return out;
}

TEST(DeflateJoin, EveryKindOfBlockIsWalkedToItsEndAndJoins) {
    const std::string text = TextLikeContent(600 << 10, 31);
    const std::string noise = Noise(200 << 10, 32);
    const struct {
        const char* Note;
        std::string Input;
        int Level;
        int Strategy;
    } cases[] = {
        {"empty", "", 6, Z_DEFAULT_STRATEGY},
        {"one byte, a fixed block", "x", 6, Z_DEFAULT_STRATEGY},
        {"stored blocks", text.substr(0, 150000), 0, Z_DEFAULT_STRATEGY},
        {"fixed codes throughout", text, 6, Z_FIXED},
        {"many dynamic blocks", text + noise + text, 9, Z_DEFAULT_STRATEGY},
        {"fastest", text, 1, Z_DEFAULT_STRATEGY},
        {"literals only", text, 6, Z_HUFFMAN_ONLY},
        {"runs, distance one", std::string(300000, 'a') + "b", 6, Z_RLE},
        {"noise, stored by choice", noise, 9, Z_DEFAULT_STRATEGY},
    };
    const std::string follower = "and then the next chunk";
    const Stream next = Deflated(follower, 6, Z_DEFAULT_STRATEGY);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        Stream stream = Deflated(c.Input, c.Level, c.Strategy);
        const DeflateBlocks blocks = FindDeflateBlocks(stream.data(), stream.size());
        // End counts bits, so it is rounded up to whole bytes. The fixed block for "x" takes 3
        // header bits, 8 for the literal and 7 for the end code: 18 bits, 3 bytes.
        EXPECT_EQ((blocks.End + 7) / 8, stream.size());
        EXPECT_LT(blocks.FinalBlockStart, blocks.End);

        // Joined in a copy, as the cuts below need the untouched stream. Were its last block still
        // marked final, Inflated would stop there and leave the follower unread.
        Stream joined = stream;
        MakeDeflateContinuable(joined);
        joined.insert(joined.end(), next.begin(), next.end());
        EXPECT_TRUE(Inflated(joined) == c.Input + follower);

        // Dropping even the last byte loses bits of the final block. The guard skips cuts that
        // leave nothing or remove nothing.
        for (const std::size_t cut : {stream.size() / 2, stream.size() - 1}) {
            if (cut == 0 || cut >= stream.size()) {
                continue;
            }
            SCOPED_TRACE("cut at " + std::to_string(cut));
            EXPECT_THROW(FindDeflateBlocks(stream.data(), cut), std::runtime_error);
        }
    }
}

TEST(DeflateJoin, AReservedBlockTypeOrABadCodeIsRefused) {
    // The low three bits of 0x07 are all set: a final block of type 3, which Deflate reserves.
    const std::uint8_t reservedType[] = {0x07, 0x00, 0x00};
    EXPECT_THROW(FindDeflateBlocks(reservedType, sizeof reservedType), std::runtime_error);
    // A dynamic block whose code-length code gives every symbol one bit:
    // oversubscribed, so no code can be read from it.
    const std::uint8_t oversubscribed[] = {0x05, 0xE0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24,
                                           0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49, 0x92};
    EXPECT_THROW(FindDeflateBlocks(oversubscribed, sizeof oversubscribed), std::runtime_error);
}

} // namespace
