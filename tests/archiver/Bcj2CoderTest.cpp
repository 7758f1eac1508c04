// The four-stream x86 converter's encoder against its decoder: every input
// of a table comes back byte for byte whatever blocks the code comes in,
// real programs have their calls taken out, and streams that lack bytes or
// hold too many are refused as damage.

#include "ArchiverSupport.h"
#include "Bcj2Decoder.h"
#include "Bcj2Encoder.h"
#include "Failure.h"
#include "ScratchFolder.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Runs machine code through Bcj2Encoder, hands the four resulting streams to Bcj2Decoder and
// compares what comes out with what went in. Encode feeds the code in blocks and gathers the
// streams into a Split; Decode turns a Split back into bytes. Between the two a test may alter the
// Split, to see that the decoder refuses it. Decode catches nothing, so an ArchiveError reaches
// the test, which judges it by its text.
struct Split {
    Bytes Main, Calls, Jumps, Decisions;
};

// The block must be above zero, or the loop would not advance. Bytes that Convert leaves untaken
// wait in pending and head the next call, so an instruction cut by a block's end can be seen whole
// later. Finish gets the tail, and the three side streams are read only after it. For empty code
// the loop is skipped and Finish runs alone.
Split Encode(const Bytes& code, std::size_t block, std::uint64_t fileSize) {
    Bcj2Encoder encoder(fileSize);
    Split split;
    Bytes pending;
    for (std::size_t at = 0; at < code.size(); at += block) {
        pending.insert(pending.end(), code.begin() + static_cast<std::ptrdiff_t>(at),
                       code.begin() +
                           static_cast<std::ptrdiff_t>(std::min(code.size(), at + block)));
        const std::size_t taken = encoder.Convert(pending.data(), pending.size(), split.Main);
        // Exactly the bytes reported as taken are dropped: one more would lose code, one fewer
        // would convert a byte twice.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    encoder.Finish(pending.data(), pending.size(), split.Main);
    split.Calls = encoder.Calls();
    split.Jumps = encoder.Jumps();
    split.Decisions = encoder.Decisions();
    return split;
}

// The main stream is pushed in blocks, while the other three are there from the start as sources
// the decoder reads from. The expected size comes from the caller and not from the streams, so a
// test can ask for a size that they do not give.
Bytes Decode(const Split& split, std::uint64_t expectedSize, std::size_t block = 1000) {
    MemorySource calls(split.Calls.data(), split.Calls.size());
    MemorySource jumps(split.Jumps.data(), split.Jumps.size());
    MemorySource decisions(split.Decisions.data(), split.Decisions.size());
    Bytes decoded;
    const DecodedSink sink = [&decoded](const std::uint8_t* data, std::size_t size) {
        decoded.insert(decoded.end(), data, data + size);
    };
    Bcj2Decoder decoder(calls, jumps, decisions, expectedSize, sink, "test.7z");
    for (std::size_t at = 0; at < split.Main.size(); at += block) {
        decoder.Take(split.Main.data() + at, std::min(block, split.Main.size() - at));
    }
    decoder.Finish();
    return decoded;
}

Bytes Of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Each round adds six bytes: 0x90, an opcode and a four-byte distance, lowest byte first.
// Distances run from -2000 to 1999. Round 0 has -2000, which is 0xFFFFF830, and gives 90 E9 30 F8
// FF FF; round 1 has 7919 % 4000 - 2000 = 1919 behind E8. A third of the rounds are jumps, so both
// address streams get something.
Bytes NearCalls(int count) {
    Bytes code;
    for (int i = 0; i < count; ++i) {
        const std::int32_t relative = (i * 7919) % 4000 - 2000;
        code.push_back(0x90);
        code.push_back(i % 3 == 0 ? 0xE9 : 0xE8);
        for (int k = 0; k < 4; ++k) {
            code.push_back(
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(relative) >> (8 * k)));
        }
    }
    return code;
}

TEST(Bcj2Coder, EveryInputComesBackWhateverBlocksItComesIn) {
    struct Case {
        const char* What;
        Bytes Code;
    };
    // The conditional jump gives its length of 7 because a string made from the literal alone
    // would end at the first zero, after three bytes.
    std::vector<Case> cases = {
        {"nothing", {}},
        {"no candidate bytes", Of(TextLikeContent(5000, 2))},
        {"many calls to nearby code", NearCalls(2000)},
        {"calls of zero reach", Bytes(4000, 0xE8)},
        {"a call opcode last", Of("abc\xE8")},
        {"a call in the last four bytes", Of("hello\xE8\x01\x02\x03")},
        {"a call that just fits", Of("hello\xE8\xF0\xFF\xFF\xFF")},
        {"conditional jumps", Of(std::string("\x0F\x84\x20\x00\x00\x00\x0F", 7))},
        {"conditional prefix last", Of("\x90\x0F")},
        {"noise", Of(Noise(50000, 3))},
        {"a real program", Of(ReadFile("/usr/bin/ls"))},
    };
    // Every input of up to 16 bytes made of candidate bytes and zeros.
    const std::uint8_t alphabet[] = {0xE8, 0xE9, 0x0F, 0x85, 0x00};
    // Forty variants for each of 17 sizes make 680 inputs. Their seeds are fixed, so a failing
    // input comes back on the next run.
    for (std::size_t size = 0; size <= 16; ++size) {
        for (unsigned variant = 0; variant < 40; ++variant) {
            Bytes code(size);
            unsigned state = variant * 2654435761u + static_cast<unsigned>(size);
            for (auto& byte : code) {
                state = state * 1103515245u + 12345u;
                // The upper bits choose the byte, as the low bits of such a generator repeat after
                // very few steps.
                byte = alphabet[(state >> 16) % 5];
            }
            cases.push_back({"small candidate soup", code});
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.What) + ", " + std::to_string(c.Code.size()) + " bytes");
        // These blocks are for the encoder only; Decode keeps its own 1000, so the two sides are
        // cut at different places. The maximum keeps the block above zero for the empty input.
        for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                        std::max<std::size_t>(c.Code.size(), 1)}) {
            for (const std::uint64_t fileSize : {std::uint64_t{c.Code.size()}, UINT64_MAX}) {
                const Split split = Encode(c.Code, block, fileSize);
                // The encoder moves bytes between these three streams without adding or losing
                // any; the decisions come on top and are not counted.
                EXPECT_EQ(split.Main.size() + split.Calls.size() + split.Jumps.size(),
                          c.Code.size());
                ASSERT_TRUE(Decode(split, c.Code.size()) == c.Code) << "block " << block;
            }
        }
    }
}

// A round trip would also succeed if the encoder converted nothing, so this test asks for a real
// share: over 1 percent of the code in each address stream, with decisions below 5 percent of it.
// Addresses are moved whole, hence the multiples of four.
TEST(Bcj2Coder, AProgramsCallsAndJumpsAreTakenOutOfItsCode) {
    const Bytes code = Of(ReadFile("/usr/bin/ls"));
    const Split split = Encode(code, 1 << 16, code.size());
    EXPECT_GT(split.Calls.size(), code.size() / 100);
    EXPECT_GT(split.Jumps.size(), code.size() / 100);
    EXPECT_EQ(split.Calls.size() % 4, 0u);
    EXPECT_EQ(split.Jumps.size() % 4, 0u);
    EXPECT_LT(split.Decisions.size(), code.size() / 20);
}

TEST(Bcj2Coder, StreamsThatLackBytesOrHoldTooManyAreRefused) {
    const Bytes code = NearCalls(500);
    const Split good = Encode(code, 4096, code.size());
    ASSERT_FALSE(good.Calls.empty());
    ASSERT_FALSE(good.Jumps.empty());
    struct Case {
        const char* What;
        Split Streams;
        std::uint64_t ExpectedSize;
        const char* Message;
    };
    // Works on a copy, so each case differs from the good streams by its own change alone.
    auto changed = [&good](auto change) {
        Split split = good;
        change(split);
        return split;
    };
    // The call stream loses one byte and ends inside an address, while the jump stream loses a
    // whole one; both must be noticed. The last case leaves the streams as they are and expects
    // 3001 bytes of the 3000 they hold, which must read the same as a main stream a byte short.
    const std::vector<Case> cases = {
        {"a call stream cut short", changed([](Split& s) { s.Calls.pop_back(); }), code.size(),
         "call stream ends early"},
        {"a jump stream cut short", changed([](Split& s) { s.Jumps.resize(s.Jumps.size() - 4); }),
         code.size(), "jump stream ends early"},
        {"an address no instruction takes", changed([](Split& s) { s.Calls.push_back(0); }),
         code.size(), "addresses that no instruction takes"},
        {"a decision stream cut short", changed([](Split& s) { s.Decisions.resize(3); }),
         code.size(), "decision stream ends early"},
        {"decisions that nothing takes", changed([](Split& s) { s.Decisions.push_back(0); }),
         code.size(), "decisions that no instruction takes"},
        {"a decision stream that does not start at zero",
         changed([](Split& s) { s.Decisions[0] = 1; }), code.size(), "does not start as one"},
        {"a main stream with a byte too many", changed([](Split& s) { s.Main.push_back(0x90); }),
         code.size(), "more bytes than it holds"},
        {"a main stream a byte short", changed([](Split& s) { s.Main.pop_back(); }), code.size(),
         "fewer bytes than it holds"},
        {"a larger size expected", good, code.size() + 1, "fewer bytes than it holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Returning normally is the failure here. The text must name both the damage and the
        // archive name that Decode passed in.
        try {
            const Bytes decoded = Decode(c.Streams, c.ExpectedSize);
            ADD_FAILURE() << "decoded " << decoded.size() << " bytes";
        } catch (const ArchiveError& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.Message), std::string::npos)
                << failure.what();
            EXPECT_NE(std::string(failure.what()).find("test.7z is damaged"), std::string::npos);
        }
    }
}

} // namespace
