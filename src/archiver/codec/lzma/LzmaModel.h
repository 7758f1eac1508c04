#pragma once

#include "RangeEncoder.h"

#include <cstdint>

// What the encoder and the decoder both adapt as symbols pass: the
// probabilities of every decision, the state of the last few symbols and the
// four distances most recently used. A state reset returns all of it to the
// start; lc=3, lp=0, pb=2 fix its shape.
namespace Lzma {

constexpr int LiteralContextBits = 3;
constexpr int PositionBits = 2;
constexpr std::uint32_t PositionMask = (1u << PositionBits) - 1;
constexpr std::uint8_t PropertiesByte = (PositionBits * 5 + 0) * 9 + LiteralContextBits;

constexpr int States = 12;
constexpr int FirstMatchState = 7; // states below it follow a literal
constexpr unsigned MinMatch = 2;
constexpr unsigned MaxMatch = 273;
constexpr int DistanceStates = 4;
constexpr int SlotBits = 6;
constexpr int AlignBits = 4;
constexpr std::uint32_t EndOfTreeSlot = 14; // slots from here code high bits directly
constexpr std::uint32_t FullDistances = 1u << (EndOfTreeSlot / 2);

struct LengthModel {
    Probability Choice;
    Probability Choice2;
    Probability Low[1 << PositionBits][1 << 3];
    Probability Middle[1 << PositionBits][1 << 3];
    Probability High[1 << 8];
};

struct Model {
    Probability IsMatch[States][1 << PositionBits];
    Probability IsRep[States];
    Probability IsRepG0[States];
    Probability IsRepG1[States];
    Probability IsRepG2[States];
    Probability IsRep0Long[States][1 << PositionBits];
    Probability Literal[1 << LiteralContextBits][0x300];
    Probability Slot[DistanceStates][1 << SlotBits];
    Probability Special[1 + FullDistances - EndOfTreeSlot];
    Probability Align[1 << AlignBits];
    LengthModel MatchLength;
    LengthModel RepLength;
};

struct CoderState {
    Model Probabilities;
    unsigned State = 0;
    std::uint32_t Reps[4] = {};
};

inline void Reset(CoderState& coder) {
    auto* first = reinterpret_cast<Probability*>(&coder.Probabilities);
    const std::size_t count = sizeof(Model) / sizeof(Probability);
    for (std::size_t i = 0; i < count; ++i) {
        first[i] = ProbabilityHalf;
    }
    coder.State = 0;
    for (std::uint32_t& rep : coder.Reps) {
        rep = 0;
    }
}

inline unsigned AfterLiteral(unsigned state) {
    return state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
}
inline unsigned AfterMatch(unsigned state) {
    return state < FirstMatchState ? 7 : 10;
}
inline unsigned AfterRep(unsigned state) {
    return state < FirstMatchState ? 8 : 11;
}
inline unsigned AfterShortRep(unsigned state) {
    return state < FirstMatchState ? 9 : 11;
}

} // namespace Lzma
