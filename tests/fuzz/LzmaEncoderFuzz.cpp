// Our own LZMA2 encoders on any bytes, cut into primed chunks as the 7z
// writer cuts an entry, must give a stream that liblzma's raw decoder reads
// back byte for byte, with every packet within LZMA2's bounds. The input:
//   [0] the encoder: below 0x80 the fast one, its level (1-3) and
//       dictionary (4 KiB, 64 KiB or 256 KiB) by the byte's remainder and
//       quotient by 3; from 0x80 the optimal parse of levels 4-9, by the
//       low seven bits' remainder and quotient by 6
//   [1] how many cuts (0-7), and whether the rest is the content itself or
//       a recipe that grows it: literal runs, copies from further back,
//       runs of one byte and doublings, up to 3 MiB (1 MiB for the optimal
//       parse, which takes longer per byte)
//   then two bytes for each cut, its place as a share of the content
//   then the content or its recipe

#include "FuzzSupport.h"
#include "lzma/Lzma2Chunker.h"

#include <algorithm>
#include <cstring>
#include <lzma.h>
#include <string>
#include <vector>

namespace {

constexpr std::size_t GrownMost = 3 << 20;
constexpr std::size_t GrownMostForOptimal = 1 << 20;

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}
    bool Empty() const { return At >= Size; }
    std::uint8_t Byte() { return At < Size ? Data[At++] : 0; }
    std::size_t Take(std::size_t count, const std::uint8_t*& from) {
        from = Data + At;
        count = std::min(count, Size - std::min(At, Size));
        At += count;
        return count;
    }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t At = 0;
};

Bytes Grow(Reader& recipe, std::size_t most) {
    Bytes out;
    while (!recipe.Empty() && out.size() < most) {
        const std::uint8_t op = recipe.Byte();
        const std::size_t count = (op & 0x3Fu) + 1;
        switch (op >> 6) {
        case 0: {
            const std::uint8_t* from = nullptr;
            const std::size_t taken = recipe.Take(count, from);
            out.insert(out.end(), from, from + taken);
            break;
        }
        case 1: {
            const std::size_t distance = (std::size_t{recipe.Byte()} << 8 | recipe.Byte()) + 1;
            if (distance <= out.size()) {
                for (std::size_t i = 0; i < count * 8; ++i) {
                    out.push_back(out[out.size() - distance]);
                }
            }
            break;
        }
        case 2: {
            const std::uint8_t byte = recipe.Byte();
            out.insert(out.end(), count << (recipe.Byte() & 0x0Fu), byte);
            break;
        }
        default:
            out.insert(out.end(), out.begin(), out.end());
            break;
        }
    }
    out.resize(std::min(out.size(), most));
    return out;
}

// The packets' sizes by LZMA2's rules; empty where the stream breaks them.
std::string PacketFault(const Bytes& chunk) {
    std::size_t at = 0;
    while (at < chunk.size() && chunk[at] != 0x00) {
        const std::uint8_t control = chunk[at];
        if (control == 0x01 || control == 0x02) {
            if (at + 3 > chunk.size()) {
                return "a stored packet's header is cut";
            }
            at += 3 + (std::size_t{chunk[at + 1]} << 8 | chunk[at + 2]) + 1;
        } else if (control >= 0x80) {
            if (at + 5 > chunk.size()) {
                return "a packed packet's header is cut";
            }
            at += 5 + (control >= 0xC0 ? 1 : 0) +
                  (std::size_t{chunk[at + 3]} << 8 | chunk[at + 4]) + 1;
        } else {
            return "control byte " + std::to_string(control);
        }
    }
    if (at + 1 != chunk.size()) {
        return "the end marker is not the chunk's last byte";
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader input(data, size);
    const std::uint8_t settings = input.Byte();
    const std::uint8_t shape = input.Byte();
    const bool optimal = (settings & 0x80u) != 0;
    const unsigned levels = optimal ? 6 : 3;
    const int level = static_cast<int>((settings & 0x7Fu) % levels) + (optimal ? 4 : 1);
    const std::uint32_t dictionaries[] = {1u << 12, 1u << 16, 1u << 18};
    const std::uint32_t dictionary = dictionaries[((settings & 0x7Fu) / levels) % 3];
    std::vector<std::uint16_t> shares;
    for (unsigned i = 0; i < (shape & 7u); ++i) {
        shares.push_back(static_cast<std::uint16_t>(input.Byte() << 8 | input.Byte()));
    }
    Bytes content;
    if ((shape & 8u) != 0) {
        content = Grow(input, optimal ? GrownMostForOptimal : GrownMost);
    } else {
        const std::uint8_t* from = nullptr;
        const std::size_t taken = input.Take(size, from);
        content.assign(from, from + taken);
    }
    std::vector<std::size_t> cuts;
    for (const std::uint16_t share : shares) {
        const std::size_t cut = content.size() * share / 65536;
        if (cut > 0 && cut < content.size()) {
            cuts.push_back(cut);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    cuts.push_back(content.size());

    Bytes stream;
    std::size_t from = 0;
    for (const std::size_t end : cuts) {
        Lzma2ChunkInput chunk;
        const std::size_t prime = std::min<std::size_t>(from, dictionary);
        chunk.Prime = content.data() + from - prime;
        chunk.PrimeSize = prime;
        chunk.Data = content.data() + from;
        chunk.Size = end - from;
        chunk.ResetsDictionary = from == 0;
        chunk.Dictionary = dictionary;
        chunk.Level = level;
        const Bytes packets = EncodeLzma2Chunk(chunk);
        const std::string fault = PacketFault(packets);
        if (!fault.empty()) {
            ReportFinding("the chunk at " + std::to_string(from) + ": " + fault);
        }
        stream.insert(stream.end(), packets.begin(), packets.end() - 1);
        from = end;
    }
    stream.push_back(0x00);

    lzma_options_lzma options{};
    options.dict_size = dictionary;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes decoded(content.size() + 1);
    std::size_t inAt = 0;
    std::size_t outAt = 0;
    const lzma_ret status =
        lzma_raw_buffer_decode(filters, nullptr, stream.data(), &inAt, stream.size(),
                               decoded.data(), &outAt, decoded.size());
    if (status != LZMA_OK || inAt != stream.size()) {
        ReportFinding("liblzma refused the stream (" + std::to_string(static_cast<int>(status)) +
                      ") of " + std::to_string(content.size()) + " bytes");
    }
    if (outAt != content.size() ||
        (outAt > 0 && std::memcmp(decoded.data(), content.data(), outAt) != 0)) {
        ReportFinding("liblzma read back other bytes than were encoded");
    }
    return 0;
}
