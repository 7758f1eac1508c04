// Our fast LZMA encoder against liblzma's at the same level, on one thread:
// each file is cut into chunks of CHUNK bytes (8 MiB unless given), each
// primed with the dictionary's worth of bytes before it, as the 7z writer
// cuts an entry for many workers. Prints MB/s and packed size of each; ours
// is decoded back with liblzma's raw decoder and compared byte for byte.
// With --only ours or --only liblzma, runs just that one (for counting
// instructions). Usage: lzma_fast_bench [--level N] [--chunk BYTES]
// [--only ours|liblzma] FILE...

#include "lzma/Lzma2Chunker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <lzma.h>
#include <string>
#include <vector>

namespace {

struct Options {
    int Level = 1;
    std::size_t Chunk = 8 << 20;
    // Empty means both encoders run, and only then is our stream decoded and compared.
    std::string Only;
    std::vector<std::string> Files;
};

// Level 1 gets 256 KiB, level 2 gets 1 MiB and any other level 4 MiB. Both encoders take the size
// from here, so they search the same distance back.
std::uint32_t DictionaryFor(int level) {
    return level == 1 ? 1u << 18 : level == 2 ? 1u << 20 : 1u << 22;
}

Bytes Ours(const Bytes& data, const Options& options) {
    Bytes stream;
    const std::uint32_t dictionary = DictionaryFor(options.Level);
    for (std::size_t at = 0; at < data.size(); at += options.Chunk) {
        Lzma2ChunkInput input;
        // The prime is capped by what lies before the chunk. At level 1 a chunk starting at 8 MiB
        // gets the 256 KiB before it, one starting at 100,000 gets just those 100,000 bytes, and
        // the first gets none.
        const std::size_t prime = std::min<std::size_t>(at, dictionary);
        input.Prime = data.data() + at - prime;
        input.PrimeSize = prime;
        input.Data = data.data() + at;
        input.Size = std::min(options.Chunk, data.size() - at);
        // Later chunks may refer back into their prime, so the decoder must keep its dictionary
        // from one chunk to the next.
        input.ResetsDictionary = at == 0;
        input.Dictionary = dictionary;
        input.Level = options.Level;
        const Bytes chunk = EncodeLzma2Chunk(input);
        // The last byte of each chunk is the LZMA2 end marker. Left in, it would stop the decoder
        // after the first chunk, so it is dropped here and a single one is added after the loop.
        stream.insert(stream.end(), chunk.begin(), chunk.end() - 1);
    }
    stream.push_back(0);
    return stream;
}

Bytes Liblzma(const Bytes& data, const Options& options) {
    Bytes stream;
    for (std::size_t at = 0; at < data.size(); at += options.Chunk) {
        lzma_options_lzma lzma{};
        // The preset fills in the whole structure, dictionary size included, so the benchmark's
        // own size and the prime have to be set after it.
        lzma_lzma_preset(&lzma, static_cast<std::uint32_t>(options.Level));
        lzma.dict_size = DictionaryFor(options.Level);
        const std::size_t prime = std::min<std::size_t>(at, lzma.dict_size);
        if (prime > 0) {
            lzma.preset_dict = data.data() + at - prime;
            lzma.preset_dict_size = static_cast<std::uint32_t>(prime);
        }
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
        const std::size_t size = std::min(options.Chunk, data.size() - at);
        // The bound leaves room for data that does not compress, so the output buffer need not
        // grow.
        Bytes out(lzma_stream_buffer_bound(size));
        std::size_t written = 0;
        if (lzma_raw_buffer_encode(filters, nullptr, data.data() + at, size, out.data(), &written,
                                   out.size()) != LZMA_OK) {
            std::fprintf(stderr, "liblzma failed\n");
            std::exit(1);
        }
        // Drops the end marker as Ours does, which keeps the two packed sizes comparable.
        stream.insert(stream.end(), out.begin(), out.begin() + static_cast<long>(written) - 1);
    }
    stream.push_back(0);
    return stream;
}

bool DecodesTo(const Bytes& stream, const Bytes& data) {
    lzma_options_lzma lzma{};
    // 4 MiB is the largest size DictionaryFor returns, so this one decoder setting fits the
    // streams of every level.
    lzma.dict_size = 1u << 22;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
    // With the spare byte, a stream that decodes to more than the input shows up as a wrong length
    // or an error instead of just filling the buffer.
    Bytes out(data.size() + 1);
    std::size_t inAt = 0;
    std::size_t outAt = 0;
    const lzma_ret status = lzma_raw_buffer_decode(filters, nullptr, stream.data(), &inAt,
                                                   stream.size(), out.data(), &outAt, out.size());
    return status == LZMA_OK && inAt == stream.size() && outAt == data.size() &&
           std::memcmp(out.data(), data.data(), data.size()) == 0;
}

// Only the encoding falls between the two clock readings; the caller decodes and compares
// afterwards, outside the measured time.
template <typename Encode> Bytes Timed(const Encode& encode, double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    Bytes stream = encode();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return stream;
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--level" && i + 1 < argc) {
            options.Level = std::atoi(argv[++i]);
        } else if (arg == "--chunk" && i + 1 < argc) {
            options.Chunk = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--only" && i + 1 < argc) {
            options.Only = argv[++i];
        } else {
            options.Files.push_back(arg);
        }
    }
    // A chunk of 0, which strtoull also returns for text without a number, would keep the encoding
    // loops from ever moving forward.
    options.Chunk = std::max<std::size_t>(options.Chunk, 1);
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    int status = 0;
    std::printf("%-28s %12s %12s %8s %12s %8s %7s\n", "file", "bytes", "ours", "MB/s", "liblzma",
                "MB/s", "speed");
    for (const std::string& file : options.Files) {
        std::ifstream in(file, std::ios::binary);
        const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        double oursSeconds = 0;
        double theirSeconds = 0;
        Bytes ours;
        Bytes theirs;
        if (options.Only != "liblzma") {
            ours = Timed([&] { return Ours(data, options); }, oursSeconds);
            // With --only ours the check is left out, so an instruction count holds the encoder's
            // work and not liblzma's decoding.
            if (options.Only.empty() && !DecodesTo(ours, data)) {
                std::printf("%s: ours does not decode back\n", file.c_str());
                status = 1;
            }
        }
        if (options.Only != "ours") {
            theirs = Timed([&] { return Liblzma(data, options); }, theirSeconds);
        }
        // A megabyte here is 1,000,000 bytes: a file of 50,000,000 bytes encoded in 2 s prints
        // 25.0 MB/s.
        const double megabytes = static_cast<double>(data.size()) / 1e6;
        // The speed column is liblzma's seconds over ours, so 4 s against 2 s prints 2.00x and
        // above 1 means ours is faster. An encoder that was left out has 0 seconds, and its
        // columns print as zero.
        std::printf("%-28s %12zu %12zu %8.1f %12zu %8.1f %6.2fx\n",
                    file.substr(file.find_last_of('/') + 1).c_str(), data.size(), ours.size(),
                    oursSeconds > 0 ? megabytes / oursSeconds : 0.0, theirs.size(),
                    theirSeconds > 0 ? megabytes / theirSeconds : 0.0,
                    oursSeconds > 0 ? theirSeconds / oursSeconds : 0.0);
    }
    return status;
}
