/*
 * Compresses content as raw LZMA or BZip2, or stores it unchanged. The functions that write to an
 * OutputFile pull blocks from a ByteSource and gather the content's CRC and both sizes on the way;
 * the buffer functions take all data at once and return the packed bytes. The LZMA ones also fill
 * the five property bytes, without which a raw stream cannot be decoded, as it has no header. Lack
 * of memory is thrown as std::bad_alloc, while other library errors go to Fail with the archive's
 * path.
 */
#include "StreamEncoders.h"

#include "Failure.h"
#include "ScratchBuffer.h"
#include "lzma/LzmaModel.h"
#include "lzma/LzmaStream.h"

#include <algorithm>
#include <bzlib.h>
#include <lzma.h>
#include <new>
#include <vector>

namespace {

constexpr std::size_t BlockSize = 1 << 18;

// The coder states end on every way out.
class LzmaStream {
public:
    LzmaStream() = default;
    // LZMA_STREAM_INIT makes lzma_end valid even if no encoder was ever started on the stream.
    ~LzmaStream() { lzma_end(&Stream); }
    // A copy would share the coder's state, and both destructors would free it.
    LzmaStream(const LzmaStream&) = delete;
    LzmaStream& operator=(const LzmaStream&) = delete;
    lzma_stream* operator->() { return &Stream; }
    lzma_stream* Get() { return &Stream; }

private:
    lzma_stream Stream = LZMA_STREAM_INIT;
};

class Bzip2Stream {
public:
    Bzip2Stream(int blockSize, const std::string& archivePath) {
        // The block size counts in units of 100 kB and must be 1 to 9, so WriteBzip2 clamps the
        // level first. A work factor of 0 takes the library's default.
        const int started = BZ2_bzCompressInit(&Stream, blockSize, 0, 0);
        if (started == BZ_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (started != BZ_OK) {
            Fail(archivePath, "the BZip2 encoder cannot start");
        }
    }
    ~Bzip2Stream() { BZ2_bzCompressEnd(&Stream); }
    Bzip2Stream(const Bzip2Stream&) = delete;
    Bzip2Stream& operator=(const Bzip2Stream&) = delete;
    bz_stream* operator->() { return &Stream; }
    bz_stream* Get() { return &Stream; }

private:
    bz_stream Stream{};
};

// The smallest 2^n or 3 * 2^n that holds the data, as 7z announces a
// dictionary cut down to its data, from 4 KiB to the given largest.
std::uint32_t DictionaryFor(std::size_t size, std::uint32_t largest) {
    // Tries 4096, 6144, 8192, 12288 and so on: 5000 bytes get 6144, 100000 get 131072, and an
    // empty buffer gets 4096. Data larger than `largest` gets `largest`, and its matches then
    // reach back no further than that.
    for (std::uint32_t half = 1 << 11; half < largest / 2; half <<= 1) {
        for (const std::uint32_t candidate : {half * 2, half * 3}) {
            if (candidate >= size || candidate >= largest) {
                return std::min(candidate, largest);
            }
        }
    }
    return largest;
}

// Starts a raw LZMA encoder with these options and gives the five bytes of
// properties a 7z coder stores for them.
void SetDictionaryProperty(std::uint32_t dictionary, std::uint8_t (&properties)[5]) {
    for (int i = 0; i < 4; ++i) {
        // Little-endian into bytes 1 to 4: 6144, 0x1800, becomes 00 18 00 00. Byte 0 is left to
        // the caller.
        properties[1 + i] = static_cast<std::uint8_t>(dictionary >> (8 * i));
    }
}

void StartLzmaEncoder(LzmaStream& stream, lzma_options_lzma& options, std::uint8_t (&properties)[5],
                      const std::string& archivePath) {
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_ret started = lzma_raw_encoder(stream.Get(), filters);
    if (started == LZMA_MEM_ERROR) {
        throw std::bad_alloc();
    }
    if (started != LZMA_OK) {
        Fail(archivePath, "the LZMA encoder cannot start");
    }
    // Packs the three settings into one byte. With lc 3, lp 0 and pb 2 it is (10 + 0) * 9 + 3 =
    // 93; the settings of PackBcj2Addresses give (10 + 2) * 9 + 0 = 108.
    properties[0] = static_cast<std::uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
    SetDictionaryProperty(options.dict_size, properties);
}

Bytes PackBufferWith(const Bytes& data, lzma_options_lzma& options, std::uint8_t (&properties)[5],
                     const std::string& archivePath) {
    LzmaStream stream;
    StartLzmaEncoder(stream, options, properties, archivePath);
    // A first guess at the packed size. The added 4096 keeps it above zero for empty data, so that
    // doubling always helps: 10000 bytes start with 9096 and grow to 18192 if that fills up.
    Bytes packed(data.size() / 2 + 4096);
    stream->next_in = data.data();
    stream->avail_in = data.size();
    for (;;) {
        if (stream->total_out == packed.size()) {
            packed.resize(packed.size() * 2);
        }
        // Set again on every turn, because a resize may have moved the buffer; total_out is the
        // place to go on from.
        stream->next_out = packed.data() + stream->total_out;
        stream->avail_out = packed.size() - stream->total_out;
        // All the input is there from the start, so the encoder is told to finish at once and is
        // only called again for more output space.
        const lzma_ret status = lzma_code(stream.Get(), LZMA_FINISH);
        if (status == LZMA_STREAM_END) {
            break;
        }
        if (status == LZMA_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (status != LZMA_OK) {
            Fail(archivePath, "the LZMA encoder failed");
        }
    }
    packed.resize(stream->total_out);
    return packed;
}

} // namespace

PackedStream WriteStored(ByteSource& content, OutputFile& out) {
    PackedStream packed;
    ScratchBuffer<char> block(BlockSize);
    // An empty read ends the content; an empty entry gives sizes of 0 and writes nothing.
    while (const std::size_t got = content.Read(block.data(), block.size())) {
        packed.Crc = UpdateCrc32(packed.Crc, block.data(), got);
        packed.UnpackSize += got;
        out.Write(block.data(), got);
    }
    packed.PackSize = packed.UnpackSize;
    return packed;
}

PackedStream WriteLzma(ByteSource& content, OutputFile& out, int level, std::uint64_t sizeHint,
                       std::uint8_t (&properties)[5]) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, static_cast<std::uint32_t>(std::clamp(level, 1, 9)));
    // A dictionary beyond the content only costs memory, so the hint cuts the preset's, down to
    // liblzma's minimum of 4 KiB. Level 5 has 8 MiB: a hint of 1 MiB gives 1 MiB, one of 100 bytes
    // gives 4096. A hint that is too low still gives a valid stream, only with a shorter reach for
    // matches.
    options.dict_size =
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(sizeHint, 1 << 12, options.dict_size));
    LzmaStream stream;
    StartLzmaEncoder(stream, options, properties, out.ArchivePath());

    PackedStream packed;
    PackedCounter counter(out);
    ScratchBuffer<std::uint8_t> in(BlockSize);
    ScratchBuffer<std::uint8_t> produced(BlockSize);
    lzma_action action = LZMA_RUN;
    for (;;) {
        // The empty read that ends the content leaves the CRC and size as they are and moves the
        // encoder to LZMA_FINISH, after which nothing more is read.
        if (stream->avail_in == 0 && action == LZMA_RUN) {
            const std::size_t got = content.Read(reinterpret_cast<char*>(in.data()), in.size());
            packed.Crc = UpdateCrc32(packed.Crc, in.data(), got);
            packed.UnpackSize += got;
            stream->next_in = in.data();
            stream->avail_in = got;
            if (got == 0) {
                action = LZMA_FINISH;
            }
        }
        stream->next_out = produced.data();
        stream->avail_out = produced.size();
        const lzma_ret status = lzma_code(stream.Get(), action);
        // Written before the status is checked, since the call that ends the stream may also give
        // its last bytes.
        out.Write(produced.data(), produced.size() - stream->avail_out);
        if (status == LZMA_STREAM_END) {
            break;
        }
        if (status == LZMA_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (status != LZMA_OK) {
            Fail(out.ArchivePath(), "the LZMA encoder failed");
        }
    }
    packed.PackSize = counter.Written();
    return packed;
}

Bytes PackLzmaBuffer(const Bytes& data, std::uint8_t (&properties)[5],
                     const std::string& archivePath) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 5);
    // The preset's dictionary is replaced by one cut to the data, at most 1 MiB; the same value
    // reaches the encoder and the properties.
    options.dict_size = DictionaryFor(data.size(), 1 << 20);
    return PackBufferWith(data, options, properties, archivePath);
}

Bytes PackBcj2Addresses(const Bytes& data, int level, std::uint64_t fileSize,
                        std::uint8_t (&properties)[5], const std::string& archivePath) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, static_cast<std::uint32_t>(std::clamp(level, 1, 9)));
    // Suited to four-byte values: lp 2 and pb 2 tell apart the four byte positions within an
    // address, and lc 0 leaves the previous byte out of the literal's context.
    options.lc = 0;
    options.lp = 2;
    options.pb = 2;
    // Addresses repeat whole: longer matches pay, as 7zz's sizes show.
    options.nice_len = std::max(options.nice_len, 128u);
    // The dictionary follows the file's size and not that of `data`. Taking the minimum before the
    // cast keeps a huge file size from being cut off where size_t has 32 bits.
    options.dict_size = DictionaryFor(
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, 1 << 20)), 1 << 20);
    return PackBufferWith(data, options, properties, archivePath);
}

std::optional<Bytes> PackLzmaBufferQuickly(const Bytes& data, std::uint8_t (&properties)[5]) {
    const std::uint32_t dictionary = DictionaryFor(data.size(), 1 << 20);
    std::optional<Bytes> packed = EncodeLzmaStream(data, dictionary);
    // The properties are written only on success; when the encoder gives nothing they stay
    // untouched and the caller gets nothing back. The dictionary announced is the one the stream
    // was encoded with.
    if (packed) {
        properties[0] = Lzma::PropertiesByte;
        SetDictionaryProperty(dictionary, properties);
    }
    return packed;
}

PackedStream WriteBzip2(ByteSource& content, OutputFile& out, int level) {
    Bzip2Stream stream(std::clamp(level, 1, 9), out.ArchivePath());
    PackedStream packed;
    PackedCounter counter(out);
    ScratchBuffer<char> in(BlockSize);
    ScratchBuffer<char> produced(BlockSize);
    int action = BZ_RUN;
    for (;;) {
        // libbzip2 treats a BZ_RUN call without progress as an error, so each one has input
        // waiting and an empty output block. Once BZ_FINISH has begun, no input may be added.
        if (stream->avail_in == 0 && action == BZ_RUN) {
            const std::size_t got = content.Read(in.data(), in.size());
            packed.Crc = UpdateCrc32(packed.Crc, in.data(), got);
            packed.UnpackSize += got;
            stream->next_in = in.data();
            stream->avail_in = static_cast<unsigned>(got);
            if (got == 0) {
                action = BZ_FINISH;
            }
        }
        stream->next_out = produced.data();
        stream->avail_out = static_cast<unsigned>(produced.size());
        const int status = BZ2_bzCompress(stream.Get(), action);
        out.Write(produced.data(), produced.size() - stream->avail_out);
        if (status == BZ_STREAM_END) {
            break;
        }
        // Both codes mean that the encoder wants another call: BZ_RUN_OK while it takes input,
        // BZ_FINISH_OK while it still has output to give.
        if (status != BZ_RUN_OK && status != BZ_FINISH_OK) {
            Fail(out.ArchivePath(), "the BZip2 encoder failed");
        }
    }
    packed.PackSize = counter.Written();
    return packed;
}
