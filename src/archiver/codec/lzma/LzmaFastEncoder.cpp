#include "LzmaFastEncoder.h"

#include <algorithm>

namespace Lzma {

namespace {

// No symbol moves the coder by more bytes than this.
constexpr std::size_t LongestSymbol = 64;

// Beyond these distances a match of three or four bytes costs more than
// the literals it replaces, unless literals cost most of their eight bits.
constexpr std::uint32_t ShortMatchReach = 256;
constexpr std::uint32_t FourByteMatchReach = 1u << 12;

// After this many literals in a row, in a packet that costs at least 4.75
// bits a byte, a search follows only the newest link: there the repeats are
// mostly too short or too far to pay, and the whole chain was walked for
// little (words of a large vocabulary: a third of the time for a percent of
// the size). Programs, tables, logs and most text cost less a byte and keep
// the whole walk; at 4 bits programs already lost more than they gained.
constexpr unsigned DenseLiteralRun = 4;
constexpr unsigned DenseDepth = 1;

bool Dense(std::size_t packed, std::size_t coded) {
    return packed * 32 >= coded * 19;
}

std::uint32_t DistanceSlot(std::uint32_t distance) {
    if (distance < 4) {
        return distance;
    }
    const auto top = static_cast<std::uint32_t>(31 - __builtin_clz(distance));
    return (top << 1) | ((distance >> (top - 1)) & 1u);
}

// Whether the match one byte on beats taking this one now.
bool BetterAhead(const Match& now, const Match& ahead) {
    if (ahead.Length == 0) {
        return false;
    }
    const bool muchCloser = (now.Distance >> 7) > ahead.Distance;
    return (ahead.Length >= now.Length && ahead.Distance < now.Distance) ||
           (ahead.Length == now.Length + 1 && !((ahead.Distance >> 7) > now.Distance)) ||
           ahead.Length > now.Length + 1 ||
           (ahead.Length + 1 >= now.Length && now.Length >= 3 && muchCloser);
}

} // namespace

FastSettings FastSettingsForLevel(int level) {
    switch (level) {
    case 1:
        return {16, 32};
    case 2:
        return {32, 64};
    default:
        return {48, 128};
    }
}

FastEncoder::FastEncoder(const std::uint8_t* window, std::size_t size, std::size_t start,
                         std::uint32_t dictionary, FastSettings settings)
    : Window(window), Size(size), Next(start), Settings(settings),
      Finder(window, size, dictionary, settings.Depth), Buffer(PacketCapacity),
      Range(Buffer.data()) {
    Reset(Coder);
    const std::size_t from = start > dictionary ? start - dictionary : 0;
    for (std::size_t position = from; position < start && position + HashedBytes <= size;
         ++position) {
        Finder.Insert(static_cast<std::uint32_t>(position));
    }
}

std::size_t FastEncoder::EncodePacket(std::size_t end, std::size_t packedLimit) {
    Range.Restart();
    PacketStart = Next;
    end = std::min(end, Size);
    while (Next < end && Range.PendingSize() + LongestSymbol <= packedLimit) {
        EncodeSymbolAt(end);
    }
    const std::size_t packed = Range.Finish();
    LastPacketCostly = packed * 4 >= (Next - PacketStart) * 3;
    LastPacketDense = Dense(packed, Next - PacketStart);
    return packed;
}

Match FastEncoder::SearchAt(std::uint32_t position, std::uint32_t limit) {
    if (position + HashedBytes > Size) {
        return {};
    }
    if (limit < HashedBytes) {
        Finder.Insert(position);
        return {};
    }
    if (Settings.ShallowWhereDense && LiteralRun >= DenseLiteralRun && PacketDense()) {
        return Finder.FindAndInsert(position, limit, Settings.NiceLength, DenseDepth);
    }
    return Finder.FindAndInsert(position, limit, Settings.NiceLength);
}

bool FastEncoder::PacketDense() const {
    const std::size_t coded = Next - PacketStart;
    return coded < 4096 ? LastPacketDense : Dense(Range.PendingSize(), coded);
}

bool FastEncoder::RepAhead(std::uint32_t position, std::uint32_t available,
                           std::uint32_t length) const {
    const std::uint32_t wanted = std::max<std::uint32_t>(length, MinMatch + 1) - 1;
    if (available < wanted) {
        return false;
    }
    const std::uint8_t* here = Window + position;
    for (const std::uint32_t rep : Coder.Reps) {
        const std::uint32_t distance = rep + 1;
        if (distance <= position && CommonLength(here - distance, here, wanted) == wanted) {
            return true;
        }
    }
    return false;
}

void FastEncoder::SkipInsert(std::uint32_t from, std::uint32_t to) {
    const std::size_t last =
        std::min<std::size_t>(to, Size >= HashedBytes ? Size - HashedBytes + 1 : 0);
    for (std::size_t position = from; position < last; ++position) {
        Finder.Insert(static_cast<std::uint32_t>(position));
    }
}

void FastEncoder::EncodeSymbolAt(std::size_t end) {
    const auto position = static_cast<std::uint32_t>(Next);
    const auto available = static_cast<std::uint32_t>(end - Next);
    const std::uint32_t limit = std::min(available, MaxMatch);
    Match main;
    if (LookedAhead == position) {
        main = Ahead;
        main.Length = std::min(main.Length, limit);
        LookedAhead = SIZE_MAX;
    } else {
        main = SearchAt(position, limit);
    }
    const std::uint8_t* here = Window + position;
    std::uint32_t repLength = 0;
    unsigned repIndex = 0;
    if (limit >= MinMatch) {
        for (unsigned index = 0; index < 4; ++index) {
            const std::uint32_t distance = Coder.Reps[index] + 1;
            if (distance > position) {
                continue;
            }
            const std::uint8_t* there = here - distance;
            if (there[0] != here[0] || there[1] != here[1]) {
                continue;
            }
            const std::uint32_t length = CommonLength(there, here, limit);
            if (length > repLength) {
                repLength = length;
                repIndex = index;
            }
        }
    }
    const std::uint32_t nice = Settings.NiceLength;
    const auto takeRep = [&] {
        EncodeRep(position, repIndex, repLength);
        SkipInsert(position + 1, position + repLength);
        Next += repLength;
    };
    const auto takeMain = [&](std::uint32_t insertFrom) {
        EncodeMatch(position, main.Distance, main.Length);
        SkipInsert(insertFrom, position + main.Length);
        Next += main.Length;
    };
    if (repLength >= nice) {
        takeRep();
        return;
    }
    if (main.Length >= nice) {
        takeMain(position + 1);
        return;
    }
    if ((main.Length == 3 && main.Distance > ShortMatchReach) ||
        (main.Length == HashedBytes && main.Distance > FourByteMatchReach)) {
        // What the packet has cost so far per byte, or the last packet
        // while this one is young, stands in for what the literals would cost.
        const std::size_t coded = Next - PacketStart;
        const bool costly = coded < 4096 ? LastPacketCostly : Range.PendingSize() * 4 >= coded * 3;
        if (!costly) {
            main.Length = 0;
        }
    }
    if (repLength >= MinMatch &&
        (repLength + 1 >= main.Length || (repLength + 2 >= main.Length && main.Distance >= 512) ||
         (repLength + 3 >= main.Length && main.Distance >= 32768))) {
        takeRep();
        return;
    }
    if (main.Length < 3) {
        const std::uint32_t rep0 = Coder.Reps[0] + 1;
        if (rep0 <= position && here[0] == here[-static_cast<std::ptrdiff_t>(rep0)]) {
            EncodeShortRep(position);
        } else {
            EncodeLiteral(position);
        }
        ++Next;
        return;
    }
    if (available > main.Length) {
        Ahead = SearchAt(position + 1, std::min(available - 1, MaxMatch));
        LookedAhead = position + 1;
        if (BetterAhead(main, Ahead) || RepAhead(position + 1, available - 1, main.Length)) {
            EncodeLiteral(position);
            ++Next;
            return;
        }
        LookedAhead = SIZE_MAX;
        takeMain(position + 2);
        return;
    }
    takeMain(position + 1);
}

void FastEncoder::EncodeLiteral(std::uint32_t position) {
    ++LiteralRun;
    Model& model = Coder.Probabilities;
    // A copy the compiler keeps in registers: stores through the output
    // bytes could otherwise alias the coder's own fields.
    RangeEncoder range = Range;
    range.EncodeBit(model.IsMatch[Coder.State][PositionState(position)], 0);
    const std::uint32_t previous = position > 0 ? Window[position - 1] : 0;
    Probability* probabilities = model.Literal[previous >> (8 - LiteralContextBits)];
    // The byte rides above a marker bit; above it, bits 8 and up name the
    // tree node of the bits coded so far.
    std::uint32_t symbol = Window[position] | 0x100u;
    if (Coder.State < FirstMatchState) {
        do {
            range.EncodeBit(probabilities[symbol >> 8], (symbol >> 7) & 1u);
            symbol <<= 1;
        } while (symbol < 0x10000u);
    } else {
        // While its bits agree with the byte at the last distance, each bit
        // is coded in the context of that byte's bit; from the first
        // disagreement on, `offset` is 0 and the plain tree codes the rest.
        std::uint32_t matchByte = Window[position - Coder.Reps[0] - 1];
        std::uint32_t offset = 0x100;
        do {
            matchByte <<= 1;
            range.EncodeBit(probabilities[offset + (matchByte & offset) + (symbol >> 8)],
                            (symbol >> 7) & 1u);
            symbol <<= 1;
            offset &= ~(matchByte ^ symbol);
        } while (symbol < 0x10000u);
    }
    Range = range;
    Coder.State = AfterLiteral(Coder.State);
}

void FastEncoder::EncodeLength(LengthModel& model, std::uint32_t length,
                               std::uint32_t positionState) {
    const std::uint32_t value = length - MinMatch;
    if (value < 8) {
        Range.EncodeBit(model.Choice, 0);
        Range.EncodeTree(model.Low[positionState], 3, value);
    } else if (value < 16) {
        Range.EncodeBit(model.Choice, 1);
        Range.EncodeBit(model.Choice2, 0);
        Range.EncodeTree(model.Middle[positionState], 3, value - 8);
    } else {
        Range.EncodeBit(model.Choice, 1);
        Range.EncodeBit(model.Choice2, 1);
        Range.EncodeTree(model.High, 8, value - 16);
    }
}

void FastEncoder::EncodeDistance(std::uint32_t distance, std::uint32_t length) {
    Model& model = Coder.Probabilities;
    const std::uint32_t lengthState =
        std::min<std::uint32_t>(length - MinMatch, DistanceStates - 1);
    const std::uint32_t slot = DistanceSlot(distance);
    Range.EncodeTree(model.Slot[lengthState], SlotBits, slot);
    if (slot < 4) {
        return;
    }
    const int footerBits = static_cast<int>(slot >> 1) - 1;
    const std::uint32_t base = (2u | (slot & 1u)) << footerBits;
    const std::uint32_t reduced = distance - base;
    if (slot < EndOfTreeSlot) {
        Range.EncodeReverseTree(model.Special + base - slot, footerBits, reduced);
    } else {
        Range.EncodeDirect(reduced >> AlignBits, footerBits - AlignBits);
        Range.EncodeReverseTree(model.Align, AlignBits, reduced & ((1u << AlignBits) - 1));
    }
}

void FastEncoder::EncodeMatch(std::uint32_t position, std::uint32_t distance,
                              std::uint32_t length) {
    LiteralRun = 0;
    Model& model = Coder.Probabilities;
    const std::uint32_t positionState = PositionState(position);
    Range.EncodeBit(model.IsMatch[Coder.State][positionState], 1);
    Range.EncodeBit(model.IsRep[Coder.State], 0);
    EncodeLength(model.MatchLength, length, positionState);
    EncodeDistance(distance - 1, length);
    Coder.Reps[3] = Coder.Reps[2];
    Coder.Reps[2] = Coder.Reps[1];
    Coder.Reps[1] = Coder.Reps[0];
    Coder.Reps[0] = distance - 1;
    Coder.State = AfterMatch(Coder.State);
}

void FastEncoder::EncodeRep(std::uint32_t position, unsigned index, std::uint32_t length) {
    LiteralRun = 0;
    Model& model = Coder.Probabilities;
    const std::uint32_t positionState = PositionState(position);
    const unsigned state = Coder.State;
    Range.EncodeBit(model.IsMatch[state][positionState], 1);
    Range.EncodeBit(model.IsRep[state], 1);
    if (index == 0) {
        Range.EncodeBit(model.IsRepG0[state], 0);
        Range.EncodeBit(model.IsRep0Long[state][positionState], 1);
    } else {
        Range.EncodeBit(model.IsRepG0[state], 1);
        if (index == 1) {
            Range.EncodeBit(model.IsRepG1[state], 0);
        } else {
            Range.EncodeBit(model.IsRepG1[state], 1);
            Range.EncodeBit(model.IsRepG2[state], index == 3 ? 1 : 0);
        }
        const std::uint32_t distance = Coder.Reps[index];
        for (unsigned i = index; i > 0; --i) {
            Coder.Reps[i] = Coder.Reps[i - 1];
        }
        Coder.Reps[0] = distance;
    }
    EncodeLength(model.RepLength, length, positionState);
    Coder.State = AfterRep(state);
}

void FastEncoder::EncodeShortRep(std::uint32_t position) {
    LiteralRun = 0;
    Model& model = Coder.Probabilities;
    const std::uint32_t positionState = PositionState(position);
    const unsigned state = Coder.State;
    Range.EncodeBit(model.IsMatch[state][positionState], 1);
    Range.EncodeBit(model.IsRep[state], 1);
    Range.EncodeBit(model.IsRepG0[state], 0);
    Range.EncodeBit(model.IsRep0Long[state][positionState], 0);
    Coder.State = AfterShortRep(state);
}

} // namespace Lzma
