// LZMA2 streams checked in pieces on several threads must give what a
// decoder reading from the front gives: the same bytes where the stream is
// sound, a failure where it is not. The streams are joined from parts that
// liblzma encodes here, the way a chunked writer joins them, so that every
// kind of packet a piece can start at is in them.

#include "Lzma2Pieces.h"

#include "ArchiverSupport.h"
#include "Crc32.h"
#include "Failure.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <lzma.h>

namespace {

constexpr std::uint32_t Dictionary = 4 << 20;
constexpr std::uint8_t DictionaryProperty = 20; // 4 MiB
constexpr std::size_t MiB = 1 << 20;

// An LZMA2 stream and the bytes it holds, built part by part.
class JoinedStream {
public:
    // A part that starts from nothing: its first packet resets the dictionary.
    void Alone(const std::string& bytes) { Encode(bytes, {}); }

    // A part whose encoder starts from the last `prime` bytes before it,
    // so it begins without a dictionary reset and reaches back across.
    void Primed(const std::string& bytes, std::size_t prime) {
        Encode(bytes, Original.substr(Original.size() - std::min(prime, Original.size())));
    }

    // A part stored in packets; only the first may reset the dictionary.
    void Stored(const std::string& bytes, bool resetsDictionary) {
        for (std::size_t at = 0; at < bytes.size(); at += 1 << 16) {
            const std::size_t size = std::min<std::size_t>(1 << 16, bytes.size() - at);
            Packets += static_cast<char>(at == 0 && resetsDictionary ? 0x01 : 0x02);
            Packets += static_cast<char>((size - 1) >> 8);
            Packets += static_cast<char>((size - 1) & 0xFF);
            Packets += bytes.substr(at, size);
        }
        Original += bytes;
    }

    std::string Stream() const { return Packets + '\0'; }
    std::string Original;

private:
    void Encode(const std::string& bytes, const std::string& prime) {
        lzma_options_lzma options{};
        lzma_lzma_preset(&options, 1);
        options.dict_size = Dictionary;
        if (!prime.empty()) {
            options.preset_dict = reinterpret_cast<const std::uint8_t*>(prime.data());
            options.preset_dict_size = static_cast<std::uint32_t>(prime.size());
        }
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        std::string out(lzma_stream_buffer_bound(bytes.size()), '\0');
        std::size_t written = 0;
        ASSERT_EQ(lzma_raw_buffer_encode(filters, nullptr,
                                         reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size(), reinterpret_cast<std::uint8_t*>(out.data()),
                                         &written, out.size()),
                  LZMA_OK);
        EXPECT_EQ(static_cast<std::uint8_t>(out[0]) & 0xE0, prime.empty() ? 0xE0 : 0xC0)
            << "a primed part starts without a dictionary reset, a part alone with one";
        Packets += out.substr(0, written - 1); // without its end marker
        Original += bytes;
    }

    std::string Packets;
};

// The control bytes of the stream's packets, read from their headers.
std::vector<std::uint8_t> ControlBytes(const std::string& stream) {
    std::vector<std::uint8_t> controls;
    for (std::size_t at = 0; at < stream.size();) {
        const auto control = static_cast<std::uint8_t>(stream[at]);
        controls.push_back(control);
        const auto field = [&](std::size_t offset) {
            return (static_cast<std::uint8_t>(stream[at + offset]) << 8 |
                    static_cast<std::uint8_t>(stream[at + offset + 1])) +
                   1u;
        };
        if (control == 0) {
            break;
        }
        at += control < 0x80 ? 3 + field(1) : (control >= 0xC0 ? 6 : 5) + field(3);
    }
    return controls;
}

struct Checked {
    Lzma2Sum Result;
    std::string Failure; // empty if the check passed
};

// Checks the stream, whose bytes are `original`, reading the original back
// only if `readable`.
Checked Check(const std::string& stream, const std::string& original, bool readable,
              unsigned workers) {
    const PackedReader read = [&stream](std::uint64_t offset, std::uint8_t* buffer,
                                        std::size_t size) {
        if (offset + size > stream.size()) {
            Fail("a.7z", "read past the packed stream");
        }
        std::memcpy(buffer, stream.data() + offset, size);
    };
    OriginalReader reader;
    if (readable) {
        reader = [&original](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
            if (offset + size > original.size()) {
                return false;
            }
            std::memcpy(buffer, original.data() + offset, size);
            return true;
        };
    }
    Checked checked;
    try {
        checked.Result =
            SumLzma2InPieces(read, stream.size(), {DictionaryProperty}, original.size(), reader,
                             {workers, std::uint64_t{1} << 30}, "a.7z");
    } catch (const ArchiveError& failure) {
        checked.Failure = failure.what();
    }
    return checked;
}

std::uint32_t CrcOf(const std::string& bytes) {
    return UpdateCrc32(0, bytes.data(), bytes.size());
}

void PartsAlone(JoinedStream& s) {
    for (unsigned part = 0; part < 4; ++part) {
        s.Alone(TextLikeContent(3 * MiB / 2, part + 1));
    }
}

void PrimedParts(JoinedStream& s) {
    s.Alone(TextLikeContent(MiB, 1));
    for (unsigned part = 0; part < 5; ++part) {
        s.Primed(TextLikeContent(MiB, part + 2), MiB);
    }
}

// A stored run, two pieces' cut inside it, then a part that reaches back
// across the run.
void StoredRun(JoinedStream& s) {
    s.Alone(TextLikeContent(MiB, 1));
    s.Stored(Noise(2 * MiB, 2), false);
    s.Primed(TextLikeContent(MiB, 1), 2 * MiB);
}

// liblzma stores noise within one part and after it resets only the state,
// keeping the properties, which a piece that starts fresh must be given.
void StoredInsideAPart(JoinedStream& s) {
    s.Alone(TextLikeContent(MiB, 1) + Noise(2 * MiB, 2) + TextLikeContent(MiB, 3));
}

TEST(Lzma2Pieces, EverySoundStreamSumsToItsBytesWhereverItIsCut) {
    struct Case {
        const char* Note;
        void (*Build)(JoinedStream&);
        unsigned Workers;
        bool Readable; // the original can be read back
        bool InPieces; // expected to be cut at all
    };
    const Case cases[] = {
        {"parts alone, no original", PartsAlone, 4, false, true},
        {"parts alone, 15 workers", PartsAlone, 15, true, true},
        {"primed parts", PrimedParts, 4, true, true},
        {"primed parts, 15 workers", PrimedParts, 15, true, true},
        {"primed parts, one worker", PrimedParts, 1, true, false},
        {"primed parts, no original", PrimedParts, 4, false, false},
        {"cut inside a stored run", StoredRun, 2, true, true},
        {"stored inside a part, cut inside the run", StoredInsideAPart, 2, true, true},
        {"stored inside a part, 4 workers", StoredInsideAPart, 4, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        JoinedStream joined;
        c.Build(joined);
        const std::string stream = joined.Stream();
        if (c.Build == StoredInsideAPart) {
            const std::vector<std::uint8_t> controls = ControlBytes(stream);
            EXPECT_NE(std::find(controls.begin(), controls.end(), 0x02), controls.end());
            EXPECT_TRUE(std::any_of(controls.begin(), controls.end(), [](std::uint8_t control) {
                return (control & 0xE0) == 0xA0;
            })) << "a state reset that keeps the properties";
        }

        const Checked checked = Check(stream, joined.Original, c.Readable, c.Workers);
        ASSERT_EQ(checked.Failure, "");
        EXPECT_EQ(checked.Result.Sum.Size, joined.Original.size());
        EXPECT_EQ(checked.Result.Sum.Crc, CrcOf(joined.Original));
        if (c.InPieces) {
            EXPECT_GT(checked.Result.Pieces, 1u) << "decoded apart";
        } else {
            EXPECT_EQ(checked.Result.Pieces, 1u) << "decoded from the front";
        }
    }
}

TEST(Lzma2Pieces, ADamagedStreamFailsAndAChangedOriginalIsNotTrusted) {
    JoinedStream joined;
    PrimedParts(joined);
    const std::string sound = joined.Stream();
    const std::uint32_t crc = CrcOf(joined.Original);
    for (unsigned workers : {1u, 4u, 15u}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        // Bytes in the later pieces: the last part's packets, its first
        // header, and a byte early in the second half.
        for (const std::size_t at : {sound.size() - 100, sound.size() * 3 / 4, sound.size() / 2}) {
            SCOPED_TRACE("byte " + std::to_string(at));
            std::string damaged = sound;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
            const Checked checked = Check(damaged, joined.Original, true, workers);
            if (checked.Failure.empty()) {
                EXPECT_NE(checked.Result.Sum.Crc, crc) << "a changed byte went unnoticed";
            } else {
                EXPECT_EQ(checked.Failure.rfind("a.7z: damaged LZMA2 data: ", 0), 0u)
                    << checked.Failure;
            }
        }
        // An original that changed since it was read starts a piece from
        // the wrong dictionary: the stream is then decoded from the front,
        // where it is sound.
        std::string changed = joined.Original;
        changed[changed.size() * 3 / 5] ^= 0x01;
        const Checked checked = Check(sound, changed, true, workers);
        ASSERT_EQ(checked.Failure, "");
        EXPECT_EQ(checked.Result.Sum.Crc, crc);
        EXPECT_EQ(checked.Result.Pieces, 1u);
    }
}

// After a stored packet that resets the dictionary, a part primed with the
// bytes from before it reaches back where no decoder may: a piece given
// those bytes would decode, a decoder from the front fails.
TEST(Lzma2Pieces, APieceIsNeverGivenBytesFromBeforeADictionaryReset) {
    JoinedStream joined;
    const std::string text = TextLikeContent(2 * MiB, 1);
    joined.Alone(text);
    joined.Stored(Noise(MiB, 2), true);
    joined.Primed(text, 3 * MiB);
    for (unsigned workers : {2u, 4u}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        const Checked checked = Check(joined.Stream(), joined.Original, true, workers);
        EXPECT_EQ(checked.Failure.rfind("a.7z: damaged LZMA2 data: ", 0), 0u) << checked.Failure;
    }
}

} // namespace
