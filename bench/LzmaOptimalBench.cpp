// Our optimal-parse LZMA2 encoder against liblzma's at the same level, each
// file as one chunk with a dictionary as large as the file, as the 7z writer
// encodes an entry of a few megabytes. Prints the time and packed size of
// each; ours is decoded back with liblzma's raw decoder and compared byte for
// byte. With --only ours or --only liblzma, runs just that one (for counting
// instructions); --thread on|off overrides whether our finder gets a thread.
// Usage: lzma_optimal_bench [--level N] [--only ours|liblzma] [--thread on|off]
// [--runs N] FILE...

#include "lzma/Lzma2OptimalPackets.h"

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
    int Level = 5;
    std::string Only;
    std::string Thread;
    int Runs = 1;
    std::vector<std::string> Files;
};

std::uint32_t DictionaryFor(const Bytes& data) {
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(data.size()), 1u << 12);
}

Bytes Ours(const Bytes& data, const Options& options) {
    if (options.Thread.empty()) {
        return Lzma2OptimalPacketsOf(data, 0, true, DictionaryFor(data), options.Level);
    }
    return Lzma2OptimalPacketsOf(data, 0, true, DictionaryFor(data), options.Level,
                                 options.Thread == "on");
}

Bytes Liblzma(const Bytes& data, const Options& options) {
    lzma_options_lzma lzma{};
    lzma_lzma_preset(&lzma, static_cast<std::uint32_t>(options.Level));
    lzma.dict_size = DictionaryFor(data);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(lzma_stream_buffer_bound(data.size()));
    std::size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &written,
                               out.size()) != LZMA_OK) {
        std::fprintf(stderr, "liblzma failed\n");
        std::exit(1);
    }
    out.resize(written);
    return out;
}

bool DecodesTo(const Bytes& stream, const Bytes& data) {
    lzma_options_lzma lzma{};
    lzma.dict_size = DictionaryFor(data);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(data.size() + 1);
    std::size_t inAt = 0;
    std::size_t outAt = 0;
    const lzma_ret status = lzma_raw_buffer_decode(filters, nullptr, stream.data(), &inAt,
                                                   stream.size(), out.data(), &outAt, out.size());
    return status == LZMA_OK && inAt == stream.size() && outAt == data.size() &&
           std::memcmp(out.data(), data.data(), outAt) == 0;
}

template <typename Encode> double Seconds(const Encode& encode, Bytes& out, int runs) {
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        out = encode();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--level" && i + 1 < argc) {
            options.Level = std::atoi(argv[++i]);
        } else if (argument == "--only" && i + 1 < argc) {
            options.Only = argv[++i];
        } else if (argument == "--thread" && i + 1 < argc) {
            options.Thread = argv[++i];
        } else if (argument == "--runs" && i + 1 < argc) {
            options.Runs = std::max(std::atoi(argv[++i]), 1);
        } else {
            options.Files.push_back(argument);
        }
    }
    bool failed = false;
    for (const std::string& path : options.Files) {
        std::ifstream file(path, std::ios::binary);
        const Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        Bytes ours;
        Bytes theirs;
        if (options.Only != "liblzma") {
            const double seconds = Seconds([&] { return Ours(data, options); }, ours, options.Runs);
            const bool sound = DecodesTo(ours, data);
            failed = failed || !sound;
            std::printf("%-40s ours    %9zu -> %9zu  %7.1f ms%s\n", path.c_str(), data.size(),
                        ours.size(), seconds * 1000, sound ? "" : "  DECODES WRONG");
        }
        if (options.Only != "ours") {
            const double seconds =
                Seconds([&] { return Liblzma(data, options); }, theirs, options.Runs);
            std::printf("%-40s liblzma %9zu -> %9zu  %7.1f ms\n", path.c_str(), data.size(),
                        theirs.size(), seconds * 1000);
        }
        if (!ours.empty() && !theirs.empty()) {
            std::printf("%-40s size ours/liblzma %.4f\n", path.c_str(),
                        static_cast<double>(ours.size()) / static_cast<double>(theirs.size()));
        }
    }
    return failed ? 1 : 0;
}
