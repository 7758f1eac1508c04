/*
 * Turns a packed stream back into the entry's bytes, or only into their size and CRC-32.
 * DecodeStream picks a decoder, which pulls blocks from a ByteSource and pushes what it makes
 * through a BoundedSink, so excess output fails at once and a shortage fails at the end. Filters
 * join liblzma's own chain for LZMA and LZMA2; for the other methods a FilterDecoder sits between
 * the decoder and the sink. SumDeflateInPieces first tries to inflate pieces in parallel. If that
 * gives nothing or the wrong size, it decodes from the front, and only that path reports damage.
 */
#include "StreamDecoders.h"

#include "CheckPieces.h"
#include "Crc32.h"
#include "Failure.h"
#include "FilterDecoder.h"
#include "LzmaFilters.h"
#include "LzmaRawDecoder.h"
#include "PpmdCoder.h"
#include "ScratchBuffer.h"

#include <algorithm>
#include <atomic>
#include <bzlib.h>
#include <cstdlib>
#include <lzma.h>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>
#include <zlib.h>

namespace {

// 256 KiB for each input and output buffer, small enough for the narrowing casts to zlib's and
// libbzip2's 32-bit counts. DeflatePieceLimits below counts two of these per decoder.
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
        // Given never exceeds Limit, so this subtraction cannot wrap, while Given + size could.
        // With a limit of 10 and 8 given, a block of 3 fails before the sink sees any of it.
        if (size > Limit - Given) {
            FailDamaged(ArchivePath, Method, "more data than the entry holds");
        }
        Given += size;
        // The decoder loops call this after every step, also when a step produced nothing; the
        // sink is spared those empty blocks.
        if (size > 0) {
            Sink(data, size);
        }
    }
    // Only a shortage can show here, since operator() has already refused any excess. It must run
    // after the last block, including what a filter held back.
    void ExpectComplete() const {
        if (Given != Limit) {
            FailDamaged(ArchivePath, Method, "the data ends early");
        }
    }

private:
    // The sink and the path are held by reference and must outlive this object; DecodeStream keeps
    // it on its stack for one call.
    const DecodedSink& Sink;
    const std::uint64_t Limit;
    std::uint64_t Given = 0;
    const std::string& ArchivePath;
    const char* Method;
};

void DecodeLzma(DecoderKind kind, const Bytes& properties, std::uint64_t unpackSize,
                ByteSource& packed, BoundedSink& out, const std::string& archivePath,
                const std::vector<DecodeFilter>& filters) {
    const char* method = kind == DecoderKind::Lzma ? "LZMA" : "LZMA2";
    // LZMA_FILTERS_MAX is 4 and the coder itself takes one place, so at most three filters fit
    // before it.
    if (filters.size() > LZMA_FILTERS_MAX - 1) {
        Fail(archivePath, std::string("too many filters before ") + method);
    }
    // One slot per filter, sized before the loop so that no slot moves while the chain is built
    // and used.
    std::vector<LzmaFilterOptions> filterOptions(filters.size());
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
    // liblzma got no allocator above and so used malloc, hence free. Declared before the decoder,
    // the options are released after it on every way out.
    const std::unique_ptr<void, void (*)(void*)> options(coder.options, std::free);
    if (kind == DecoderKind::Lzma) {
        auto* lzma = static_cast<lzma_options_lzma*>(coder.options);
        lzma->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        // The size goes in as two 32-bit halves: 5 GiB, 0x140000000, becomes low 0x40000000 and
        // high 1. The flag above also accepts an end marker although the size is known.
        lzma->ext_size_low = static_cast<std::uint32_t>(unpackSize);
        lzma->ext_size_high = static_cast<std::uint32_t>(unpackSize >> 32);
    }
    // The coder comes last because liblzma lists a chain from the plain data's side; filters[0]
    // therefore gives the final bytes. The entry with LZMA_VLI_UNKNOWN ends the list.
    chain.push_back(coder);
    chain.push_back({LZMA_VLI_UNKNOWN, nullptr});
    LzmaRawDecoder decoder(chain.data());
    if (!decoder.Started()) {
        Fail(archivePath, std::string("the ") + method + " decoder cannot start");
    }
    ScratchBuffer<std::uint8_t> in(BlockSize);
    ScratchBuffer<std::uint8_t> produced(BlockSize);
    lzma_action action = LZMA_RUN;
    for (;;) {
        // Input is refilled only once the decoder has used all of it. The first empty read
        // switches to LZMA_FINISH for good, so the source is not asked again after its end.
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
        const lzma_ret status = decoder.Code(action);
        // Output is passed on before the status is looked at, because the call that returns
        // LZMA_STREAM_END may also deliver the last bytes.
        out(produced.data(), produced.size() - decoder.Stream.avail_out);
        if (status == LZMA_STREAM_END) {
            return;
        }
        if (status != LZMA_OK) {
            // LZMA_BUF_ERROR means that no progress is possible, which here is input that stopped
            // too soon; other codes are reported as an invalid stream.
            FailDamaged(archivePath, method,
                        status == LZMA_BUF_ERROR ? "the data ends early" : "not a valid stream");
        }
    }
}

class Bzip2Decoder {
public:
    explicit Bzip2Decoder(const std::string& archivePath) { Start(archivePath); }
    ~Bzip2Decoder() { BZ2_bzDecompressEnd(&Stream); }
    // libbzip2 decodes one stream per initialisation, so the state is ended and built anew. The
    // unread input is carried over, as it belongs to the next stream: if 600 of 1000 bytes were
    // used, the remaining 400 are decoded next. Clearing the struct first also keeps the
    // destructor harmless should Start throw, since ending a stream without state does nothing.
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
    ScratchBuffer<char> in(BlockSize);
    ScratchBuffer<char> produced(BlockSize);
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
                // The end of a stream is the end of the data only if the source has nothing more
                // either. A block read here is already the start of the next stream, and bytes
                // that do not start one fail on the next call.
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
        // libbzip2 returns BZ_OK even when it has nothing to work on. No input left, none to come
        // and no output would repeat forever, so this is where a cut stream is noticed.
        if (inputEnded && decoder.Stream.avail_in == 0 &&
            produced.size() == decoder.Stream.avail_out) {
            FailDamaged(archivePath, "BZip2", "the data ends early");
        }
    }
}

class Inflater {
public:
    explicit Inflater(const std::string& archivePath) {
        // Negative window bits select raw deflate, without zlib's header and checksum, with the
        // full 32 KiB window.
        if (inflateInit2(&Stream, -MAX_WBITS) != Z_OK) {
            Fail(archivePath, "the Deflate decoder cannot start");
        }
    }
    ~Inflater() { inflateEnd(&Stream); }
    z_stream Stream{};
};

void DecodeDeflate(ByteSource& packed, BoundedSink& out, const std::string& archivePath) {
    Inflater inflater(archivePath);
    ScratchBuffer<std::uint8_t> in(BlockSize);
    ScratchBuffer<std::uint8_t> produced(BlockSize);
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
        // Z_BUF_ERROR only says that this call could make no progress. It is fatal once the source
        // has ended; before that the loop goes round and refills.
        if (status == Z_BUF_ERROR && inputEnded) {
            FailDamaged(archivePath, "Deflate", "the data ends early");
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            FailDamaged(archivePath, "Deflate", "not a valid stream");
        }
    }
}

// The stored length is not checked here: the sink stops a stream that is too long, and
// ExpectComplete in DecodeStream finds one that is too short.
void Copy(ByteSource& packed, BoundedSink& out) {
    ScratchBuffer<std::uint8_t> block(BlockSize);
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
    case DecoderKind::Ppmd:
        return "PPMd";
    }
    return "?";
}

// The bytes that end every piece the chunked writer joins: an empty stored
// block's lengths, after which the next piece starts on a byte boundary.
constexpr std::uint8_t PieceEnd[] = {0x00, 0x00, 0xFF, 0xFF};
// Pieces are cut where a piece end follows at least these many bytes; a
// few pieces per thread even out the work without many small reads.
constexpr CheckPieceLimits DeflatePieceLimits = {
    2 * BlockSize + (64 << 10), // the input and output blocks, and zlib's state and window
    1 << 20,
    4,
};
// However many cores there are, the check's decoders hold no more than this
// together, as little as the writer's compressors leave free.
constexpr std::uint64_t DeflateCheckMemoryCeiling = std::uint64_t{16} << 20;

// The first place at or past `from` where a piece end has just been read,
// if one comes within `reach` bytes.
std::optional<std::uint64_t> NextPieceStart(const PackedReader& read, std::uint64_t packSize,
                                            std::uint64_t from, std::uint64_t reach) {
    // Each read takes four bytes more than the step, so a piece end across a window's edge is
    // still seen whole: one at offsets 65534 to 65537 lies within the 65540 bytes read.
    constexpr std::size_t Window = 1 << 16;
    const std::uint64_t stop = std::min(packSize, from + reach);
    std::vector<std::uint8_t> bytes(Window + sizeof PieceEnd);
    // Starting four bytes early lets a piece end that stops exactly at `from` count, giving `from`
    // itself. So `from` must be at least 4, or the subtraction wraps.
    for (std::uint64_t at = from - sizeof PieceEnd; at < stop; at += Window) {
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), packSize - at));
        read(at, bytes.data(), size);
        const auto found = std::search(bytes.begin(), bytes.begin() + size, std::begin(PieceEnd),
                                       std::end(PieceEnd));
        if (found != bytes.begin() + size) {
            const std::uint64_t start = at + (found - bytes.begin()) + sizeof PieceEnd;
            // The first match decides: if it ends past `stop`, later ones do too. These four bytes
            // can also turn up inside compressed data; such a false border shows when a piece next
            // to it does not decode alone.
            return start <= stop ? std::optional<std::uint64_t>(start) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Decodes [start, end) of the stream alone, without history, reading it
// block by block. Empty unless it decodes to its very end: the last piece
// to the stream's end, any other to a block boundary on its last byte,
// before the final block.
std::optional<DecodedSum> InflatePiece(const PackedReader& read, std::uint64_t start,
                                       std::uint64_t end, bool last) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    // Calls inflateEnd on every return below; the struct itself stays on the stack.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> ended(&stream, inflateEnd);
    ScratchBuffer<std::uint8_t> in(BlockSize);
    ScratchBuffer<std::uint8_t> produced(BlockSize);
    DecodedSum sum;
    std::uint64_t at = start;
    bool ending = false;
    for (;;) {
        if (stream.avail_in == 0 && at < end) {
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), end - at));
            read(at, in.data(), size);
            at += size;
            stream.next_in = in.data();
            stream.avail_in = static_cast<uInt>(size);
        }
        stream.next_out = produced.data();
        stream.avail_out = static_cast<uInt>(produced.size());
        // Z_BLOCK makes inflate stop at block boundaries and describe its position in data_type,
        // which is how a piece's end can be checked without a stream end.
        const int status = inflate(&stream, Z_BLOCK);
        const std::size_t given = produced.size() - stream.avail_out;
        sum.Crc = UpdateCrc32(sum.Crc, produced.data(), given);
        sum.Size += given;
        // Both parts are needed: the buffer may be used up while the piece has more to read, or
        // all may be read while zlib still has input waiting.
        const bool allRead = stream.avail_in == 0 && at == end;
        if (status == Z_STREAM_END) {
            // A stream end inside any piece but the last, or one with bytes left after it, means
            // the borders were wrong, so the piece gives nothing.
            return last && allRead ? std::optional<DecodedSum>(sum) : std::nullopt;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            return std::nullopt;
        }
        // A full output block may hide more pending output, so the end is judged only when zlib
        // left room.
        if (allRead && stream.avail_out != 0) {
            // After the final block (64) zlib ends the stream on the next call.
            if (last && stream.data_type == 128 + 64 && !ending) {
                // Grants a single further call; if that does not end the stream, the piece gives
                // nothing instead of looping.
                ending = true;
                continue;
            }
            // Between blocks (128), no bit of the last byte left over, not in the final block.
            return !last && stream.data_type == 128 ? std::optional<DecodedSum>(sum) : std::nullopt;
        }
        // No output and no progress although input is waiting would repeat forever.
        if (given == 0 && status == Z_BUF_ERROR && stream.avail_in != 0) {
            return std::nullopt;
        }
    }
}

// The pieces' sums in order, or nothing if any piece does not decode alone.
std::optional<std::vector<DecodedSum>>
InflatePieces(const PackedReader& read, std::uint64_t packSize, const EncoderBudget& budget) {
    if (packSize == 0) {
        return std::nullopt;
    }
    EncoderBudget checkBudget = budget;
    // Only ever lowers the budget. At 576 KiB a decoder, by DeflatePieceLimits, 16 MiB has room
    // for 28.
    checkBudget.MemoryBytes = std::min(budget.MemoryBytes, DeflateCheckMemoryCeiling);
    const CheckPiecePlan plan = PlanCheckPieces(packSize, checkBudget, DeflatePieceLimits);
    const std::uint64_t span = plan.Span;
    const std::uint64_t count = plan.Count;
    // Piece i runs from the first piece start at or past i * span to the
    // first at or past (i + 1) * span, so neighbours agree on their border.
    const auto border = [&](std::uint64_t i) -> std::optional<std::uint64_t> {
        // The stream's own ends need no piece end beside them. With a count of 1 the whole stream
        // is one piece.
        if (i == 0 || i >= count) {
            return i == 0 ? 0 : packSize;
        }
        return NextPieceStart(read, packSize, i * span, span);
    };
    // The pieces run on several threads, so `read` must allow calls at the same time. An inner
    // border is searched twice, as one piece's end and the next one's start, which spares the
    // threads any shared result.
    return SumEveryPiece(static_cast<std::size_t>(count), plan.Threads,
                         [&](std::size_t i) -> std::optional<DecodedSum> {
                             const auto start = border(i);
                             const auto end = border(i + 1);
                             if (!start || !end || *start > *end) {
                                 return std::nullopt;
                             }
                             // A piece is empty when both searches find the same place: a border
                             // that lies exactly on (i + 1) * span serves i and i + 1 alike. Being
                             // last depends on the end and not on the index, because the pieces
                             // after it may be empty.
                             return *start == *end
                                        ? DecodedSum{}
                                        : InflatePiece(read, *start, *end, *end == packSize);
                         });
}

} // namespace

std::size_t PackedRange::Read(char* buffer, std::size_t size) {
    // Clamping to Remaining gives 0 at the end, which the decoders take as the end of input.
    // ReadAt is still called then, with a size of 0.
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(size, Remaining));
    ReadAt(Offset, reinterpret_cast<std::uint8_t*>(buffer), step);
    Offset += step;
    Remaining -= step;
    return step;
}

std::optional<std::vector<DecodedSum>>
SumEveryPiece(std::size_t count, unsigned threads,
              const std::function<std::optional<DecodedSum>(std::size_t index)>& sumPiece) {
    std::vector<std::optional<DecodedSum>> sums(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        try {
            // next++ hands each index to one thread, so each slot has a single writer and needs no
            // lock. `next` may run past count, once per thread at most. A failure keeps further
            // pieces from being started.
            for (std::size_t i; !failed && (i = next++) < count;) {
                sums[i] = sumPiece(i);
                if (!sums[i]) {
                    failed = true;
                }
            }
        } catch (...) {
            // An exception leaving a std::thread would end the program, and one leaving the
            // calling thread would skip the joins below.
            failed = true;
        }
    };
    std::vector<std::thread> started;
    // Counts from 1 because the calling thread works too: 8 threads and 3 pieces start two more.
    // With 0 or 1 threads it does all the work alone.
    for (unsigned i = 1; i < std::min<std::size_t>(threads, count); ++i) {
        try {
            started.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads do the same work
        }
    }
    work();
    for (auto& thread : started) {
        thread.join();
    }
    // Read after the joins, so every thread's result is in. Without a failure each slot holds a
    // sum, and a count of 0 gives an empty list, not nothing.
    if (failed) {
        return std::nullopt;
    }
    std::vector<DecodedSum> result;
    for (const auto& sum : sums) {
        result.push_back(*sum);
    }
    return result;
}

DecodedSum SumDeflateInPieces(const PackedReader& read, std::uint64_t packSize,
                              std::uint64_t unpackSize, const EncoderBudget& budget,
                              const std::string& archivePath) {
    if (const auto pieces = InflatePieces(read, packSize, budget)) {
        DecodedSum whole;
        for (const DecodedSum& piece : *pieces) {
            // Joining two CRCs needs the length of the second part, so the pieces must be taken in
            // stream order with their sizes.
            whole.Crc = CombineCrc32(whole.Crc, piece.Crc, piece.Size);
            whole.Size += piece.Size;
        }
        // A wrong total is not reported here; the decode from the front below meets it again and
        // fails with the proper message.
        if (whole.Size == unpackSize) {
            return whole;
        }
    }
    PackedRange packed(read, packSize);
    DecodedSum whole;
    DecodeStream(
        DecoderKind::Deflate, {}, unpackSize, packed,
        [&whole](const std::uint8_t* data, std::size_t size) {
            whole.Crc = UpdateCrc32(whole.Crc, data, size);
            whole.Size += size;
        },
        archivePath);
    return whole;
}

void DecodeStream(DecoderKind kind, const Bytes& properties, std::uint64_t unpackSize,
                  ByteSource& packed, const DecodedSink& sink, const std::string& archivePath) {
    DecodeStream(kind, properties, unpackSize, packed, sink, archivePath, {});
}

void DecodeStream(DecoderKind kind, const Bytes& properties, std::uint64_t unpackSize,
                  ByteSource& packed, const DecodedSink& sink, const std::string& archivePath,
                  const std::vector<DecodeFilter>& filters) {
    BoundedSink out(sink, unpackSize, archivePath, KindName(kind));
    if (!filters.empty() && kind != DecoderKind::Lzma && kind != DecoderKind::Lzma2) {
        // The inner call has no filters, so this recursion is one level deep. It holds the coder's
        // output to unpackSize as well, which fits because these filters keep the length.
        FilterDecoder undo(
            filters, [&out](const std::uint8_t* data, std::size_t size) { out(data, size); },
            archivePath);
        DecodeStream(
            kind, properties, unpackSize, packed,
            [&undo](const std::uint8_t* data, std::size_t size) { undo.Take(data, size); },
            archivePath);
        // Finish must come before the completeness check, or bytes still held by the filters would
        // count as missing.
        undo.Finish();
        out.ExpectComplete();
        return;
    }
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
    case DecoderKind::Ppmd:
        DecodePpmd(
            properties, unpackSize, packed,
            [&out](const std::uint8_t* data, std::size_t size) { out(data, size); }, archivePath);
        break;
    }
    out.ExpectComplete();
}
