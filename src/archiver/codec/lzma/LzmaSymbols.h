#pragma once

#include "LzmaModel.h"
#include "RangeEncoder.h"

#include <algorithm>
#include <cstdint>

// LZMA's symbols as both encoders code them, whatever parse chose them: a
// literal (matched against the byte at the last distance after a match), a
// match with its length and distance, a rep of one of the four recent
// distances and the one-byte short rep. Each codes its decisions in the
// model and moves the state and the recent distances on as the decoder
// will. Positions count from the window's start, which the position
// contexts follow.
namespace Lzma {

inline std::uint32_t DistanceSlot(std::uint32_t distance) {
    if (distance < 4) {
        return distance;
    }
    const auto top = static_cast<std::uint32_t>(31 - __builtin_clz(distance));
    return (top << 1) | ((distance >> (top - 1)) & 1u);
}

inline std::uint32_t LengthState(std::uint32_t length) {
    return std::min<std::uint32_t>(length - MinMatch, DistanceStates - 1);
}

inline void EncodeLiteralAt(RangeEncoder& coder, CoderState& state, const std::uint8_t* window,
                            std::uint32_t position) {
    Model& model = state.Probabilities;
    // A copy the compiler keeps in registers: stores through the output
    // bytes could otherwise alias the coder's own fields.
    RangeEncoder range = coder;
    range.EncodeBit(model.IsMatch[state.State][position & PositionMask], 0);
    const std::uint32_t previous = position > 0 ? window[position - 1] : 0;
    Probability* probabilities = model.Literal[previous >> (8 - LiteralContextBits)];
    // The byte rides above a marker bit; above it, bits 8 and up name the
    // tree node of the bits coded so far.
    std::uint32_t symbol = window[position] | 0x100u;
    if (state.State < FirstMatchState) {
        do {
            range.EncodeBit(probabilities[symbol >> 8], (symbol >> 7) & 1u);
            symbol <<= 1;
        } while (symbol < 0x10000u);
    } else {
        // While its bits agree with the byte at the last distance, each bit
        // is coded in the context of that byte's bit; from the first
        // disagreement on, `offset` is 0 and the plain tree codes the rest.
        std::uint32_t matchByte = window[position - state.Reps[0] - 1];
        std::uint32_t offset = 0x100;
        do {
            matchByte <<= 1;
            range.EncodeBit(probabilities[offset + (matchByte & offset) + (symbol >> 8)],
                            (symbol >> 7) & 1u);
            symbol <<= 1;
            offset &= ~(matchByte ^ symbol);
        } while (symbol < 0x10000u);
    }
    coder = range;
    state.State = AfterLiteral(state.State);
}

inline void EncodeLengthOf(RangeEncoder& range, LengthModel& model, std::uint32_t length,
                           std::uint32_t positionState) {
    const std::uint32_t value = length - MinMatch;
    if (value < 8) {
        range.EncodeBit(model.Choice, 0);
        range.EncodeTree(model.Low[positionState], 3, value);
    } else if (value < 16) {
        range.EncodeBit(model.Choice, 1);
        range.EncodeBit(model.Choice2, 0);
        range.EncodeTree(model.Middle[positionState], 3, value - 8);
    } else {
        range.EncodeBit(model.Choice, 1);
        range.EncodeBit(model.Choice2, 1);
        range.EncodeTree(model.High, 8, value - 16);
    }
}

// Returns the distance's slot: those from EndOfTreeSlot on code their low
// bits in the align tree.
inline std::uint32_t EncodeDistanceOf(RangeEncoder& range, Model& model, std::uint32_t distance,
                                      std::uint32_t length) {
    const std::uint32_t slot = DistanceSlot(distance);
    range.EncodeTree(model.Slot[LengthState(length)], SlotBits, slot);
    if (slot < 4) {
        return slot;
    }
    const int footerBits = static_cast<int>(slot >> 1) - 1;
    const std::uint32_t base = (2u | (slot & 1u)) << footerBits;
    const std::uint32_t reduced = distance - base;
    if (slot < EndOfTreeSlot) {
        range.EncodeReverseTree(model.Special + base - slot, footerBits, reduced);
    } else {
        range.EncodeDirect(reduced >> AlignBits, footerBits - AlignBits);
        range.EncodeReverseTree(model.Align, AlignBits, reduced & ((1u << AlignBits) - 1));
    }
    return slot;
}

// A match `distance` bytes back (1 is the byte before); returns the slot
// its distance was coded in.
inline std::uint32_t EncodeMatchAt(RangeEncoder& range, CoderState& state, std::uint32_t position,
                                   std::uint32_t distance, std::uint32_t length) {
    Model& model = state.Probabilities;
    const std::uint32_t positionState = position & PositionMask;
    range.EncodeBit(model.IsMatch[state.State][positionState], 1);
    range.EncodeBit(model.IsRep[state.State], 0);
    EncodeLengthOf(range, model.MatchLength, length, positionState);
    const std::uint32_t slot = EncodeDistanceOf(range, model, distance - 1, length);
    state.Reps[3] = state.Reps[2];
    state.Reps[2] = state.Reps[1];
    state.Reps[1] = state.Reps[0];
    state.Reps[0] = distance - 1;
    state.State = AfterMatch(state.State);
    return slot;
}

inline void EncodeRepAt(RangeEncoder& range, CoderState& state, std::uint32_t position,
                        unsigned index, std::uint32_t length) {
    Model& model = state.Probabilities;
    const std::uint32_t positionState = position & PositionMask;
    const unsigned before = state.State;
    range.EncodeBit(model.IsMatch[before][positionState], 1);
    range.EncodeBit(model.IsRep[before], 1);
    if (index == 0) {
        range.EncodeBit(model.IsRepG0[before], 0);
        range.EncodeBit(model.IsRep0Long[before][positionState], 1);
    } else {
        range.EncodeBit(model.IsRepG0[before], 1);
        if (index == 1) {
            range.EncodeBit(model.IsRepG1[before], 0);
        } else {
            range.EncodeBit(model.IsRepG1[before], 1);
            range.EncodeBit(model.IsRepG2[before], index == 3 ? 1 : 0);
        }
        const std::uint32_t distance = state.Reps[index];
        for (unsigned i = index; i > 0; --i) {
            state.Reps[i] = state.Reps[i - 1];
        }
        state.Reps[0] = distance;
    }
    EncodeLengthOf(range, model.RepLength, length, positionState);
    state.State = AfterRep(before);
}

inline void EncodeShortRepAt(RangeEncoder& range, CoderState& state, std::uint32_t position) {
    Model& model = state.Probabilities;
    const std::uint32_t positionState = position & PositionMask;
    const unsigned before = state.State;
    range.EncodeBit(model.IsMatch[before][positionState], 1);
    range.EncodeBit(model.IsRep[before], 1);
    range.EncodeBit(model.IsRepG0[before], 0);
    range.EncodeBit(model.IsRep0Long[before][positionState], 0);
    state.State = AfterShortRep(before);
}

} // namespace Lzma
