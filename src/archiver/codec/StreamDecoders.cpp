#include "StreamDecoders.h"

#include "Failure.h"

#include <bzlib.h>
#include <cstdlib>
#include <lzma.h>
#include <memory>
#include <new>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::size_t BlockSize = 1 << 18;

[[noreturn]] void FailDamaged(const std::string& archivePath, const char* method, const char* why) {
    Fail(archivePath, std::string("damaged ") + method + " data: " + why);
}

// Counts what a decoder gives and refuses more than the entry holds.
class BoundedSink {
public:
    BoundedSink(const DecodedSink& sink, std::uint64_t limit, const std::string& archivePath,
                const char* method)
        : Sink(sink), Limit(limit), ArchivePath(archivePath), Method(method) {}
    void operator()(const std::uint8_t* data, std::size_t size) {
        if (size > Limit - Given) {
            FailDamaged(ArchivePath, Method, "more data than the entry holds");
        }
        Given += size;
        if (size > 0) {
            Sink(data, size);
        }
    }
    void ExpectComplete() const {
        if (Given != Limit) {
            FailDamaged(ArchivePath, Method, "the data ends early");
        }
    }

private:
    const DecodedSink& Sink;
    const std::uint64_t Limit;
    std::uint64_t Given = 0;
    const std::string& ArchivePath;
    const char* Method;
};

class LzmaDecoder {
public:
    ~LzmaDecoder() { lzma_end(&Stream); }
    lzma_stream Stream = LZMA_STREAM_INIT;
};

// The liblzma options of one filter, kept alive while the decoder starts.
struct FilterOptions {
    lzma_options_bcj Branch{};
    lzma_options_delta Delta{};
};

lzma_filter LzmaFilterOf(const DecodeFilter& filter, FilterOptions& options,
                         const std::string& archivePath) {
    if (filter.Kind == FilterKind::Delta) {
        if (filter.Properties.size() != 1) {
            Fail(archivePath, "unsupported Delta properties");
        }
        options.Delta.type = LZMA_DELTA_TYPE_BYTE;
        options.Delta.dist = filter.Properties[0] + 1u;
        return {LZMA_FILTER_DELTA, &options.Delta};
    }
    if (!filter.Properties.empty() && filter.Properties.size() != 4) {
        Fail(archivePath, "unsupported branch filter properties");
    }
    for (std::size_t i = 0; i < filter.Properties.size(); ++i) {
        options.Branch.start_offset |= std::uint32_t{filter.Properties[i]} << (8 * i);
    }
    lzma_vli id = LZMA_FILTER_X86;
    switch (filter.Kind) {
    case FilterKind::X86:
        id = LZMA_FILTER_X86;
        break;
    case FilterKind::PowerPc:
        id = LZMA_FILTER_POWERPC;
        break;
    case FilterKind::Ia64:
        id = LZMA_FILTER_IA64;
        break;
    case FilterKind::Arm:
        id = LZMA_FILTER_ARM;
        break;
    case FilterKind::ArmThumb:
        id = LZMA_FILTER_ARMTHUMB;
        break;
    case FilterKind::Sparc:
        id = LZMA_FILTER_SPARC;
        break;
    case FilterKind::Arm64:
        id = LZMA_FILTER_ARM64;
        break;
    case FilterKind::Delta:
        break;
    }
    return {id, &options.Branch};
}

void DecodeLzma(DecoderKind kind, const Bytes& properties, std::uint64_t unpackSize,
                ByteSource& packed, BoundedSink& out, const std::string& archivePath,
                const std::vector<DecodeFilter>& filters) {
    const char* method = kind == DecoderKind::Lzma ? "LZMA" : "LZMA2";
    if (filters.size() > LZMA_FILTERS_MAX - 1) {
        Fail(archivePath, std::string("too many filters before ") + method);
    }
    std::vector<FilterOptions> filterOptions(filters.size());
    std::vector<lzma_filter> chain;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        chain.push_back(LzmaFilterOf(filters[i], filterOptions[i], archivePath));
    }
    lzma_filter coder = {LZMA_VLI_UNKNOWN, nullptr};
    coder.id = kind == DecoderKind::Lzma ? LZMA_FILTER_LZMA1EXT : LZMA_FILTER_LZMA2;
    // LZMA1EXT reads the same properties as LZMA1 and also takes the size,
    // so that a stream without an end marker ends where the entry does.
    if (lzma_properties_decode(&coder, nullptr, properties.data(), properties.size()) != LZMA_OK) {
        Fail(archivePath, std::string("unsupported ") + method + " properties");
    }
    const std::unique_ptr<void, void (*)(void*)> options(coder.options, std::free);
    if (kind == DecoderKind::Lzma) {
        auto* lzma = static_cast<lzma_options_lzma*>(coder.options);
        lzma->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma->ext_size_low = static_cast<std::uint32_t>(unpackSize);
        lzma->ext_size_high = static_cast<std::uint32_t>(unpackSize >> 32);
    }
    chain.push_back(coder);
    chain.push_back({LZMA_VLI_UNKNOWN, nullptr});
    LzmaDecoder decoder;
    const lzma_ret started = lzma_raw_decoder(&decoder.Stream, chain.data());
    if (started == LZMA_MEM_ERROR) {
        throw std::bad_alloc();
    }
    if (started != LZMA_OK) {
        Fail(archivePath, std::string("the ") + method + " decoder cannot start");
    }
    std::vector<std::uint8_t> in(BlockSize);
    std::vector<std::uint8_t> produced(BlockSize);
    lzma_action action = LZMA_RUN;
    for (;;) {
        if (decoder.Stream.avail_in == 0 && action == LZMA_RUN) {
            const std::size_t got = packed.Read(reinterpret_cast<char*>(in.data()), in.size());
            decoder.Stream.next_in = in.data();
            decoder.Stream.avail_in = got;
            if (got == 0) {
                action = LZMA_FINISH;
            }
        }
        decoder.Stream.next_out = produced.data();
        decoder.Stream.avail_out = produced.size();
        const lzma_ret status = lzma_code(&decoder.Stream, action);
        out(produced.data(), produced.size() - decoder.Stream.avail_out);
        if (status == LZMA_STREAM_END) {
            return;
        }
        if (status == LZMA_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (status != LZMA_OK) {
            FailDamaged(archivePath, method,
                        status == LZMA_BUF_ERROR ? "the data ends early" : "not a valid stream");
        }
    }
}

class Bzip2Decoder {
public:
    explicit Bzip2Decoder(const std::string& archivePath) { Start(archivePath); }
    ~Bzip2Decoder() { BZ2_bzDecompressEnd(&Stream); }
    void Restart(const std::string& archivePath) {
        char* nextIn = Stream.next_in;
        const unsigned availIn = Stream.avail_in;
        BZ2_bzDecompressEnd(&Stream);
        Stream = bz_stream{};
        Start(archivePath);
        Stream.next_in = nextIn;
        Stream.avail_in = availIn;
    }
    bz_stream Stream{};

private:
    void Start(const std::string& archivePath) {
        const int started = BZ2_bzDecompressInit(&Stream, 0, 0);
        if (started == BZ_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (started != BZ_OK) {
            Fail(archivePath, "the BZip2 decoder cannot start");
        }
    }
};

void DecodeBzip2(ByteSource& packed, BoundedSink& out, const std::string& archivePath) {
    Bzip2Decoder decoder(archivePath);
    std::vector<char> in(BlockSize);
    std::vector<char> produced(BlockSize);
    bool inputEnded = false;
    for (;;) {
        if (decoder.Stream.avail_in == 0 && !inputEnded) {
            const std::size_t got = packed.Read(in.data(), in.size());
            decoder.Stream.next_in = in.data();
            decoder.Stream.avail_in = static_cast<unsigned>(got);
            inputEnded = got == 0;
        }
        decoder.Stream.next_out = produced.data();
        decoder.Stream.avail_out = static_cast<unsigned>(produced.size());
        const int status = BZ2_bzDecompress(&decoder.Stream);
        out(reinterpret_cast<const std::uint8_t*>(produced.data()),
            produced.size() - decoder.Stream.avail_out);
        if (status == BZ_STREAM_END) {
            // Several streams may follow each other, as parallel encoders write them.
            if (decoder.Stream.avail_in == 0) {
                const std::size_t got = packed.Read(in.data(), in.size());
                if (got == 0) {
                    return;
                }
                decoder.Stream.next_in = in.data();
                decoder.Stream.avail_in = static_cast<unsigned>(got);
            }
            decoder.Restart(archivePath);
            continue;
        }
        if (status == BZ_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (status != BZ_OK) {
            FailDamaged(archivePath, "BZip2", "not a valid stream");
        }
        if (inputEnded && decoder.Stream.avail_in == 0 &&
            produced.size() == decoder.Stream.avail_out) {
            FailDamaged(archivePath, "BZip2", "the data ends early");
        }
    }
}

class Inflater {
public:
    explicit Inflater(const std::string& archivePath) {
        if (inflateInit2(&Stream, -MAX_WBITS) != Z_OK) {
            Fail(archivePath, "the Deflate decoder cannot start");
        }
    }
    ~Inflater() { inflateEnd(&Stream); }
    z_stream Stream{};
};

void DecodeDeflate(ByteSource& packed, BoundedSink& out, const std::string& archivePath) {
    Inflater inflater(archivePath);
    std::vector<std::uint8_t> in(BlockSize);
    std::vector<std::uint8_t> produced(BlockSize);
    bool inputEnded = false;
    for (;;) {
        if (inflater.Stream.avail_in == 0 && !inputEnded) {
            const std::size_t got = packed.Read(reinterpret_cast<char*>(in.data()), in.size());
            inflater.Stream.next_in = in.data();
            inflater.Stream.avail_in = static_cast<uInt>(got);
            inputEnded = got == 0;
        }
        inflater.Stream.next_out = produced.data();
        inflater.Stream.avail_out = static_cast<uInt>(produced.size());
        const int status = inflate(&inflater.Stream, Z_NO_FLUSH);
        out(produced.data(), produced.size() - inflater.Stream.avail_out);
        if (status == Z_STREAM_END) {
            return;
        }
        if (status == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (status == Z_BUF_ERROR && inputEnded) {
            FailDamaged(archivePath, "Deflate", "the data ends early");
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            FailDamaged(archivePath, "Deflate", "not a valid stream");
        }
    }
}

void Copy(ByteSource& packed, BoundedSink& out) {
    std::vector<std::uint8_t> block(BlockSize);
    while (const std::size_t got =
               packed.Read(reinterpret_cast<char*>(block.data()), block.size())) {
        out(block.data(), got);
    }
}

const char* KindName(DecoderKind kind) {
    switch (kind) {
    case DecoderKind::Copy:
        return "Copy";
    case DecoderKind::Lzma:
        return "LZMA";
    case DecoderKind::Lzma2:
        return "LZMA2";
    case DecoderKind::Bzip2:
        return "BZip2";
    case DecoderKind::Deflate:
        return "Deflate";
    }
    return "?";
}

} // namespace

void DecodeStream(DecoderKind kind, const Bytes& properties, std::uint64_t unpackSize,
                  ByteSource& packed, const DecodedSink& sink, const std::string& archivePath) {
    DecodeStream(kind, properties, unpackSize, packed, sink, archivePath, {});
}

void DecodeStream(DecoderKind kind, const Bytes& properties, std::uint64_t unpackSize,
                  ByteSource& packed, const DecodedSink& sink, const std::string& archivePath,
                  const std::vector<DecodeFilter>& filters) {
    if (!filters.empty() && kind != DecoderKind::Lzma && kind != DecoderKind::Lzma2) {
        Fail(archivePath, std::string("no decoder here for filters before ") + KindName(kind));
    }
    BoundedSink out(sink, unpackSize, archivePath, KindName(kind));
    switch (kind) {
    case DecoderKind::Copy:
        Copy(packed, out);
        break;
    case DecoderKind::Lzma:
    case DecoderKind::Lzma2:
        DecodeLzma(kind, properties, unpackSize, packed, out, archivePath, filters);
        break;
    case DecoderKind::Bzip2:
        DecodeBzip2(packed, out, archivePath);
        break;
    case DecoderKind::Deflate:
        DecodeDeflate(packed, out, archivePath);
        break;
    }
    out.ExpectComplete();
}
