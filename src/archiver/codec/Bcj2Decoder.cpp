/*
 * Rebuilds x86 code by merging four streams. The caller pushes the main stream through Take in
 * pieces of any size, and the decoder pulls addresses and range-coded decisions from the other
 * three when an opcode calls for them. The last byte, the output count and the coder's state live
 * on between calls, so an instruction may be split across pieces. Finish must come last: it hands
 * over the remaining output and checks for leftovers.
 */
#include "Bcj2Decoder.h"

#include "Failure.h"

namespace {

constexpr int ProbabilityBits = 11;
constexpr int AdaptShift = 5;
constexpr std::uint32_t TopOfRange = 1u << 24;
constexpr std::size_t OutBlock = 1 << 16;

} // namespace

bool Bcj2Decoder::Stream::AtEnd() {
    // Refills only when the block is used up, so asking for the end may read but never skips a
    // byte. Next relies on this to have a byte at hand.
    if (At == Filled) {
        Filled = Source.Read(Block.data(), Block.size());
        At = 0;
    }
    return Filled == 0;
}

bool Bcj2Decoder::Stream::Next(std::uint8_t& byte) {
    if (AtEnd()) {
        return false;
    }
    byte = static_cast<std::uint8_t>(Block[At++]);
    return true;
}

// The sink is kept by reference and must outlive the decoder. Every probability starts at 1024 of
// 2048, which is even odds.
Bcj2Decoder::Bcj2Decoder(ByteSource& calls, ByteSource& jumps, ByteSource& decisions,
                         std::uint64_t expectedSize, const DecodedSink& sink,
                         std::string archivePath)
    : Calls(calls), Jumps(jumps), Decisions(decisions), ExpectedSize(expectedSize), Sink(sink),
      ArchivePath(std::move(archivePath)),
      Probabilities(Bcj2::Contexts, 1u << (ProbabilityBits - 1)) {
    Out.reserve(OutBlock);
}

std::uint8_t Bcj2Decoder::NextByte(Stream& stream, const char* what) {
    std::uint8_t byte = 0;
    if (!stream.Next(byte)) {
        FailDamaged(ArchivePath, std::string("a BCJ2 ") + what + " stream ends early");
    }
    return byte;
}

void Bcj2Decoder::StartDecisions() {
    // The coder's first byte is the empty cache it starts with.
    if (NextByte(Decisions, "decision") != 0) {
        FailDamaged(ArchivePath, "a BCJ2 decision stream does not start as one");
    }
    for (int i = 0; i < 4; ++i) {
        Code = (Code << 8) | NextByte(Decisions, "decision");
    }
    Started = true;
}

// Splits Range in proportion to the chance of a 0. At the start bound is 0x1FFFFF * 1024 =
// 0x7FFFFC00; a Code below it means 0 and moves the probability from 1024 to 1056, otherwise the
// bit is 1 and it drops to 992.
unsigned Bcj2Decoder::DecodeDecision(std::size_t context) {
    if (!Started) {
        StartDecisions();
    }
    std::uint16_t& probability = Probabilities[context];
    const std::uint32_t bound = (Range >> ProbabilityBits) * probability;
    unsigned bit = 0;
    if (Code < bound) {
        Range = bound;
        probability = static_cast<std::uint16_t>(
            probability + (((1u << ProbabilityBits) - probability) >> AdaptShift));
    } else {
        Range -= bound;
        Code -= bound;
        probability = static_cast<std::uint16_t>(probability - (probability >> AdaptShift));
        bit = 1;
    }
    // One byte is enough: probabilities stay within 31 to 2017, so Range never falls below 31 *
    // 8192, and a single shift lifts it past 2^24 again.
    if (Range < TopOfRange) {
        Range <<= 8;
        Code = (Code << 8) | NextByte(Decisions, "decision");
    }
    return bit;
}

void Bcj2Decoder::Emit(std::uint8_t byte) {
    // Tested before the byte is stored, so the sink never gets more than the expected size.
    if (Given == ExpectedSize) {
        FailDamaged(ArchivePath, "a BCJ2 folder gives more bytes than it holds");
    }
    Out.push_back(byte);
    ++Given;
    if (Out.size() == OutBlock) {
        Flush();
    }
}

void Bcj2Decoder::Flush() {
    if (!Out.empty()) {
        Sink(Out.data(), Out.size());
        Out.clear();
    }
}

void Bcj2Decoder::Take(const std::uint8_t* main, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = main[i];
        Emit(byte);
        if (!Bcj2::IsCandidate(Previous, byte)) {
            Previous = byte;
            continue;
        }
        // A 0 means the address was left in the main stream, and its bytes pass through this loop
        // like others. Previous changes only afterwards, as the context needs the byte before the
        // opcode.
        if (DecodeDecision(Bcj2::ContextOf(Previous, byte)) == 0) {
            Previous = byte;
            continue;
        }
        Stream& addresses = byte == 0xE8 ? Calls : Jumps;
        const char* what = byte == 0xE8 ? "call" : "jump";
        std::uint32_t absolute = 0;
        for (int k = 0; k < 4; ++k) {
            absolute = (absolute << 8) | NextByte(addresses, what);
        }
        // Addresses count from the end of the instruction, in 32 bits.
        const std::uint32_t relative = absolute - static_cast<std::uint32_t>(Given + 4);
        for (int k = 0; k < 4; ++k) {
            Emit(static_cast<std::uint8_t>(relative >> (8 * k)));
        }
        // The address's last byte can be 0F and so make the next byte a candidate.
        Previous = static_cast<std::uint8_t>(relative >> 24);
    }
}

void Bcj2Decoder::Finish() {
    Flush();
    if (!Calls.AtEnd() || !Jumps.AtEnd()) {
        FailDamaged(ArchivePath, "a BCJ2 folder holds addresses that no instruction takes");
    }
    // A coder with no decisions may still have written its five bytes.
    if (!Started && !Decisions.AtEnd()) {
        StartDecisions();
    }
    // A fully used range coder ends with Code at 0; it is also 0 if no decision was ever read.
    if (!Decisions.AtEnd() || Code != 0) {
        FailDamaged(ArchivePath, "a BCJ2 folder holds decisions that no instruction takes");
    }
    if (Given != ExpectedSize) {
        FailDamaged(ArchivePath, "a BCJ2 folder gives fewer bytes than it holds");
    }
}
