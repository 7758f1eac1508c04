// Our PPMd encoder against our PPMd decoder on one thread, at a level's
// order and memory: prints the packed size and each one's MB/s, and checks
// that the decoded bytes are the input. With --only encode, the decoding is
// left out, so that an instruction counter run over both tells the two
// apart. Usage: ppmd_bench [--level N] [--only encode] FILE...

#include "PpmdModel.h"
#include "PpmdSettings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Options {
    int Level = 5;
    // Only the value "encode" changes anything; with any other the decoding still runs.
    std::string Only;
    std::vector<std::string> Files;
};

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--level" && i + 1 < argc) {
            options.Level = std::atoi(argv[++i]);
        } else if (arg == "--only" && i + 1 < argc) {
            options.Only = argv[++i];
        } else {
            options.Files.push_back(arg);
        }
    }
    return options;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Packs the whole input in memory: the coder hands its output to the sink in pieces, and the sink
// appends them in order.
Bytes Encoded(const Bytes& data, const PpmdSettings& settings) {
    Bytes packed;
    const PackedBytesSink sink = [&packed](const std::uint8_t* bytes, std::size_t size) {
        packed.insert(packed.end(), bytes, bytes + size);
    };
    PpmdModel model(settings.Order, settings.MemorySize);
    PpmdRangeEncoder coder(sink);
    model.Encode(data.data(), data.size(), coder);
    // The range coder still holds back its last bytes until this call; without it the packed
    // stream would be cut short.
    coder.Finish();
    return packed;
}

bool DecodesTo(const Bytes& packed, const Bytes& data, const PpmdSettings& settings) {
    std::size_t used = 0;
    // Hands out the packed bytes piece by piece and returns 0 once they are used up. With 10
    // packed bytes and a buffer of 4, the calls return 4, 4, 2 and then 0.
    const PpmdByteInput::Refill refill = [&](std::uint8_t* buffer, std::size_t size) {
        const std::size_t count = std::min(size, packed.size() - used);
        std::copy_n(packed.data() + used, count, buffer);
        used += count;
        return count;
    };
    PpmdByteInput input(refill);
    PpmdRangeDecoder coder(input);
    // The decoder rebuilds the model's state as it goes, so it must begin with a fresh model of
    // the same order and memory as the encoder's.
    PpmdModel model(settings.Order, settings.MemorySize);
    Bytes out(data.size());
    // An empty input has nothing to decode, so the coder is not even started and the comparison
    // below sees two empty buffers.
    if (!data.empty() && (!coder.Start() || !model.Decode(out.data(), out.size(), coder))) {
        return false;
    }
    // A decoder that had to read beyond the packed bytes counts as failed, even if its output
    // matches.
    return input.BytesPastEnd() == 0 && out == data;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    int status = 0;
    std::printf("%-28s %12s %12s %10s %10s %7s\n", "file", "bytes", "packed", "enc MB/s",
                "dec MB/s", "dec/enc");
    for (const std::string& file : options.Files) {
        std::ifstream in(file, std::ios::binary);
        const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The plan depends on the file's size as well as the level, so it is made anew for each
        // file and shared by both directions.
        const PpmdSettings settings = PlanPpmd(options.Level, data.size(), EncoderBudget{});
        auto start = std::chrono::steady_clock::now();
        const Bytes packed = Encoded(data, settings);
        const double encodeSeconds = SecondsSince(start);
        double decodeSeconds = 0;
        if (options.Only != "encode") {
            start = std::chrono::steady_clock::now();
            if (!DecodesTo(packed, data, settings)) {
                std::printf("%s: does not decode back\n", file.c_str());
                // A mismatch does not stop the run: the remaining files are still measured and the
                // exit code reports it at the end.
                status = 1;
            }
            decodeSeconds = SecondsSince(start);
        }
        // Rates use megabytes of unpacked data for both directions. The last column divides
        // seconds, not rates: 3 s of decoding after 2 s of encoding prints 1.50x.
        const double megabytes = static_cast<double>(data.size()) / 1e6;
        std::printf("%-28s %12zu %12zu %10.1f %10.1f %6.2fx\n",
                    file.substr(file.find_last_of('/') + 1).c_str(), data.size(), packed.size(),
                    megabytes / encodeSeconds, decodeSeconds > 0 ? megabytes / decodeSeconds : 0.0,
                    decodeSeconds > 0 ? decodeSeconds / encodeSeconds : 0.0);
    }
    return status;
}
