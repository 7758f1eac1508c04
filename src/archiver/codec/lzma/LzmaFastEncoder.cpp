#include "LzmaFastEncoder.h"

#include "LzmaSymbols.h"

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
    EncodeLiteralAt(Range, Coder, Window, position);
}

void FastEncoder::EncodeMatch(std::uint32_t position, std::uint32_t distance,
                              std::uint32_t length) {
    LiteralRun = 0;
    EncodeMatchAt(Range, Coder, position, distance, length);
}

void FastEncoder::EncodeRep(std::uint32_t position, unsigned index, std::uint32_t length) {
    LiteralRun = 0;
    EncodeRepAt(Range, Coder, position, index, length);
}

void FastEncoder::EncodeShortRep(std::uint32_t position) {
    LiteralRun = 0;
    EncodeShortRepAt(Range, Coder, position);
}

} // namespace Lzma
