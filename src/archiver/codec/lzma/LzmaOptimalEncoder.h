#pragma once

#include "LzmaModel.h"
#include "LzmaPrices.h"
#include "MatchStream.h"
#include "RangeEncoder.h"
#include "ScratchBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// LZMA's symbols for the levels that spend time on size: over a stretch of
// up to a few thousand positions, every literal, short rep, rep and match
// the finder offers is priced from the model as it stands, and the cheapest
// path through the stretch is coded. Prices of lengths and distances are
// tables refreshed as the model adapts; literals are priced where they
// stand. Packets are range coder streams of their own, while the model
// carries on from packet to packet until a state reset.
namespace Lzma {

struct OptimalSettings {
    unsigned NiceLength; // a match this long is taken without pricing further
    unsigned Depth;      // tree nodes visited per position
};

OptimalSettings OptimalSettingsForLevel(int level);

class OptimalEncoder {
public:
    // window[0, start) is history the decoder holds; window[start, size)
    // is to be encoded, with matches found on a thread of their own where
    // finderThread. Position contexts count from window[0], as the fast
    // encoder's do.
    OptimalEncoder(const std::uint8_t* window, std::size_t size, std::size_t start,
                   std::uint32_t dictionary, OptimalSettings settings, bool finderThread);

    void ResetState();

    // Codes from Position() on, up to `end` and no further than a packet of
    // at most `packedLimit` bytes holds; returns the packet's size. The
    // bytes are in Packet() until the next call.
    std::size_t EncodePacket(std::size_t end, std::size_t packedLimit);

    std::size_t Position() const { return Next; }
    const std::uint8_t* Packet() const { return Buffer.data(); }

private:
    enum class Kind : std::uint8_t { Literal, ShortRep, Rep, Match };

    // A rep names its distance, not its index: after a state reset the
    // distances it was chosen against are gone, and it is coded as a match.
    struct Symbol {
        std::uint32_t Length;
        std::uint32_t Distance;
        Kind Type;
    };

    // The cheapest way found so far to reach a position of the stretch: the
    // symbol that ends there, from the node at From, after a literal where
    // LiteralFirst, and before that a match or rep of FirstLength where it
    // is not 0; and, once the parse stands there, the coder's state.
    struct Node {
        std::uint32_t Price;
        std::uint32_t From;
        std::uint32_t Distance;
        std::uint32_t FirstLength;
        std::uint32_t FirstDistance;
        Kind Type;
        Kind FirstType;
        bool LiteralFirst;
        std::uint8_t RepIndex;
        std::uint8_t FirstRepIndex;
        std::uint8_t State;
        std::uint32_t Reps[4];
    };

    void Parse(std::size_t end);
    unsigned TakeMatches(std::size_t position, std::size_t end);
    void TakeSymbol(Kind type, std::uint32_t length, std::uint32_t distance);
    void SettleNode(std::uint32_t index);
    void Relax(std::uint32_t index, std::size_t end, std::uint32_t& last);
    void Offer(std::uint32_t index, std::uint32_t price, std::uint32_t from, Kind type,
               std::uint32_t distance, unsigned repIndex, bool literalFirst);
    void OfferThenLiteralThenRep0(std::uint32_t index, std::uint32_t price, Kind type,
                                  std::uint32_t length, std::uint32_t distance, unsigned repIndex,
                                  std::uint32_t room, std::uint32_t& last);
    void Extend(std::uint32_t& last, std::uint32_t to);
    void Backtrack(std::uint32_t last);

    std::uint32_t LiteralPrice(std::size_t position, unsigned state, std::uint8_t matchByte) const;
    std::uint32_t RepIndexPrice(unsigned index, unsigned state, std::uint32_t positionState) const;
    std::uint32_t DistancePrice(std::uint32_t distance, std::uint32_t length) const;
    void RefreshPrices();
    void RefreshLengthPrices(const LengthModel& model, std::uint32_t (*prices)[MaxMatch + 1]);

    void EncodeSymbol(const Symbol& symbol);
    void EncodeLiteral(std::uint32_t position);
    void EncodeMatch(std::uint32_t position, std::uint32_t distance, std::uint32_t length);
    void EncodeRep(std::uint32_t position, unsigned index, std::uint32_t length);
    void EncodeShortRep(std::uint32_t position);

    const std::uint8_t* Window;
    std::size_t Size;
    std::size_t Next;
    OptimalSettings Settings;
    const PriceTable& Prices;
    MatchStream Finder;
    CoderState Coder;
    ScratchBuffer<std::uint8_t> Buffer;
    RangeEncoder Range;

    // The last position's matches, clamped to where the parse may reach;
    // kept for the next parse where one ended on a long match.
    Match Found[MostMatchesPerPosition];
    unsigned FoundCount = 0;
    bool FoundKept = false;
    ScratchBuffer<Node> Nodes;
    std::vector<Symbol> Chosen;
    std::size_t ChosenAt = 0;

    // Prices of lengths by position state, and of distances by length
    // state; each set refreshed after so many symbols have used it.
    std::uint32_t SlotCount;
    std::uint32_t MatchLengthPrices[1 << PositionBits][MaxMatch + 1];
    std::uint32_t RepLengthPrices[1 << PositionBits][MaxMatch + 1];
    std::uint32_t SlotPrices[DistanceStates][1 << SlotBits];
    std::uint32_t NearDistancePrices[DistanceStates][FullDistances];
    std::uint32_t AlignPrices[1 << AlignBits];
    int MatchLengthsLeft = 0;
    int RepLengthsLeft = 0;
    int DistancesLeft = 0;
    int AlignsLeft = 0;
};

} // namespace Lzma
