#pragma once

#include "HashChain.h"
#include "LzmaModel.h"
#include "RangeEncoder.h"
#include "ScratchBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// LZMA's symbols for the fast levels: a greedy parse over a short hash
// chain that prefers the recent distances and looks one byte ahead before
// it takes a match, coded without price tables. It encodes a window's bytes
// packet by packet; each packet is a range coder stream of its own, while
// the model carries on from packet to packet until a state reset.
namespace Lzma {

struct FastSettings {
    unsigned Depth;      // hash chain links followed per search
    unsigned NiceLength; // a match this long is taken without looking further
    // Where a packet costs nearly as much as noise, a search after a few
    // literals follows only the newest link.
    bool ShallowWhereDense = true;
};

FastSettings FastSettingsForLevel(int level);

// Enough for a packet of the most a packet may hold, and one more symbol.
constexpr std::size_t PacketCapacity = (1 << 16) + 256;

class FastEncoder {
public:
    // window[0, start) is history the decoder holds; window[start, size)
    // is to be encoded. The position contexts count from window[0]: where
    // the window lies in the decoder's output does not matter, since every
    // packet of a window follows a state reset that left all four alike.
    FastEncoder(const std::uint8_t* window, std::size_t size, std::size_t start,
                std::uint32_t dictionary, FastSettings settings);

    void ResetState() { Reset(Coder); }

    // Codes from Position() on, up to `end` and no further than a packet
    // of at most `packedLimit` bytes holds; returns the packet's size. The
    // bytes are in Packet() until the next call.
    std::size_t EncodePacket(std::size_t end, std::size_t packedLimit);

    std::size_t Position() const { return Next; }
    const std::uint8_t* Packet() const { return Buffer.data(); }

private:
    void EncodeSymbolAt(std::size_t end);
    void EncodeLiteral(std::uint32_t position);
    void EncodeMatch(std::uint32_t position, std::uint32_t distance, std::uint32_t length);
    void EncodeRep(std::uint32_t position, unsigned index, std::uint32_t length);
    void EncodeShortRep(std::uint32_t position);
    void SkipInsert(std::uint32_t from, std::uint32_t to);
    Match SearchAt(std::uint32_t position, std::uint32_t limit);
    // Whether the packet so far, or the last while this one is young, costs
    // nearly as much a byte as noise does.
    bool PacketDense() const;
    // Whether a recent distance at the position repeats at least length - 1 bytes.
    bool RepAhead(std::uint32_t position, std::uint32_t available, std::uint32_t length) const;
    static std::uint32_t PositionState(std::uint32_t position) { return position & PositionMask; }

    const std::uint8_t* Window;
    std::size_t Size;
    std::size_t Next;
    std::size_t PacketStart = 0;
    bool LastPacketCostly = false;
    bool LastPacketDense = false; // it cost nearly as much as noise
    unsigned LiteralRun = 0;      // literals coded since the last match
    FastSettings Settings;
    HashChain Finder;
    CoderState Coder;
    ScratchBuffer<std::uint8_t> Buffer;
    RangeEncoder Range;
    // The search already made at the position after a literal: the chain
    // files each position once.
    std::size_t LookedAhead = SIZE_MAX;
    Match Ahead;
};

} // namespace Lzma
