/*
 * Codes a window's bytes as LZMA symbols, picking them by estimated cost in bits over a stretch of
 * positions instead of one at a time. EncodePacket has Parse refill the list of chosen symbols
 * when it is used up, then codes them one by one, which adapts the model and moves Next. Within
 * Parse, each position is a node: Relax offers steps to later nodes, SettleNode fixes the coder
 * state a node is reached with, and Backtrack reads the cheapest path back. The match finder runs
 * in step with this, so every position has to be taken or skipped exactly once and in order.
 */
#include "LzmaOptimalEncoder.h"

#include "LzmaFastEncoder.h"
#include "LzmaSymbols.h"

#include <algorithm>
#include <stdexcept>

namespace Lzma {

namespace {

// No symbol moves the coder by more bytes than this.
constexpr std::size_t LongestSymbol = 64;
// The longest stretch priced at once, in positions.
constexpr std::uint32_t StretchNodes = 1 << 12;
// The price of a node that no step has reached yet, so that the first offer undercuts it.
constexpr std::uint32_t Unreached = 1u << 30;
// How many symbols use a set of prices before it is made again.
constexpr int LengthsPerRefresh = 64;
constexpr int DistancesPerRefresh = 128;
constexpr int AlignsPerRefresh = 16;

} // namespace

// As long and as deep as liblzma's presets of the same level look, so that
// each level packs as small as liblzma's did; 6 already looks as far as 9.
OptimalSettings OptimalSettingsForLevel(int level) {
    // Every level up to 4 shares the smallest pair, and 6 and above share the largest.
    if (level <= 4) {
        return {16, 24};
    }
    if (level == 5) {
        return {32, 32};
    }
    return {64, 48};
}

// The finder begins at most one dictionary before `start`, as no match may reach further back.
// SlotCount covers the slots of coded distances up to dictionary - 1: a dictionary of 65536 gives
// 65535, slot 31, so 32 slots. The max with 2 keeps the subtraction from wrapping on a dictionary
// of zero.
OptimalEncoder::OptimalEncoder(const std::uint8_t* window, std::size_t size, std::size_t start,
                               std::uint32_t dictionary, OptimalSettings settings,
                               bool finderThread)
    : Window(window), Size(size), Next(start), Settings(settings), Prices(BitPrices()),
      Finder(window, size, start > dictionary ? start - dictionary : 0, start, dictionary,
             settings.Depth, settings.NiceLength, finderThread),
      Buffer(PacketCapacity), Range(Buffer.data()), Nodes(StretchNodes),
      SlotCount(DistanceSlot(std::max(dictionary, 2u) - 1) + 1) {
    // The length price rows hold MaxMatch + 1 entries and are filled up to NiceLength, so a larger
    // value would write past their end.
    Settings.NiceLength = std::clamp(Settings.NiceLength, MinMatch + 1, MaxMatch);
    // A stretch spans at most StretchNodes - 1 bytes and each symbol covers at least one, so the
    // list does not grow while parsing.
    Chosen.reserve(StretchNodes);
    ResetState();
}

// With the counters at zero, the next RefreshPrices rebuilds every table from the reset
// probabilities. Symbols already chosen are kept; EncodeSymbol copes with recent distances that
// are gone.
void OptimalEncoder::ResetState() {
    Reset(Coder);
    MatchLengthsLeft = 0;
    RepLengthsLeft = 0;
    DistancesLeft = 0;
    AlignsLeft = 0;
}

// Stops while a whole symbol still fits: with a limit of 65536, another one is coded only while at
// most 65472 bytes are pending. Symbols left in Chosen go into the next packet. They were cut to
// this call's `end`, so a later call should not pass a nearer one.
std::size_t OptimalEncoder::EncodePacket(std::size_t end, std::size_t packedLimit) {
    Range.Restart();
    end = std::min(end, Size);
    while (Next < end && Range.PendingSize() + LongestSymbol <= packedLimit) {
        // Prices are renewed only between parses. No symbol is coded while Parse runs, so the
        // model stands still and all paths of a stretch are compared by the same prices.
        if (ChosenAt == Chosen.size()) {
            Chosen.clear();
            ChosenAt = 0;
            RefreshPrices();
            Parse(end);
        }
        EncodeSymbol(Chosen[ChosenAt++]);
    }
    return Range.Finish();
}

// Moves the finder on by one position and keeps its matches in Found, cut to the bytes left.
// `position` serves only for that cut and must be the one the finder stands at. The list is used
// as rising in length, so the first match to reach the limit ends it: with 10 bytes left, lengths
// 4, 12 and 20 become 4 and 10.
unsigned OptimalEncoder::TakeMatches(std::size_t position, std::size_t end) {
    const MatchList list = Finder.Next();
    const auto most = static_cast<std::uint32_t>(std::min<std::size_t>(end - position, MaxMatch));
    unsigned count = 0;
    for (unsigned i = 0; i < list.Count; ++i) {
        Found[count] = list.Matches[i];
        if (Found[count].Length >= most) {
            Found[count++].Length = most;
            break;
        }
        ++count;
    }
    // With one byte left, a cut match would have length 1, which no match symbol can express.
    if (most < MinMatch) {
        count = 0;
    }
    FoundCount = count;
    return count;
}

// TakeMatches has already moved the finder past the symbol's first byte, so only the other length
// - 1 are skipped.
void OptimalEncoder::TakeSymbol(Kind type, std::uint32_t length, std::uint32_t distance) {
    Chosen.push_back({length, distance, type});
    Finder.Skip(length - 1);
}

// Appends at least one symbol starting at Next, without moving Next. A repeat or match of
// NiceLength or more is taken at once; otherwise the stretch is priced node by node until all
// paths meet or such a match turns up.
void OptimalEncoder::Parse(std::size_t end) {
    const std::size_t base = Next;
    // When the last stretch stopped at a long match, this position's matches were fetched then.
    // Asking again would put the finder one position ahead of the parse.
    const unsigned count = FoundKept ? FoundCount : TakeMatches(base, end);
    FoundKept = false;
    const std::uint8_t* here = Window + base;
    const auto available = static_cast<std::uint32_t>(std::min<std::size_t>(end - base, MaxMatch));
    if (available < MinMatch) {
        Chosen.push_back({1, 0, Kind::Literal});
        return;
    }
    const std::uint32_t nice = Settings.NiceLength;
    std::uint32_t repLengths[4] = {};
    unsigned bestRep = 0;
    for (unsigned index = 0; index < 4; ++index) {
        const std::uint32_t distance = Coder.Reps[index] + 1;
        if (distance > base) {
            continue;
        }
        const std::uint8_t* there = here - distance;
        // A repeat needs two equal bytes, and the check above on `available` makes the second one
        // readable.
        if (there[0] != here[0] || there[1] != here[1]) {
            continue;
        }
        repLengths[index] = CommonLength(there, here, available);
        // Only a longer repeat replaces the best, so equal lengths keep the lower index.
        if (repLengths[index] > repLengths[bestRep]) {
            bestRep = index;
        }
    }
    if (repLengths[bestRep] >= nice) {
        TakeSymbol(Kind::Rep, repLengths[bestRep], Coder.Reps[bestRep] + 1);
        return;
    }
    // Lengths above NiceLength have no entry in the price tables, so a match that long is not
    // priced at all. Its length is measured again up to `available`, which lets it run beyond the
    // listed one.
    if (count > 0 && Found[count - 1].Length >= nice) {
        const Match longest = Found[count - 1];
        const std::uint32_t length = CommonLength(here - longest.Distance, here, available);
        TakeSymbol(Kind::Match, length, longest.Distance);
        return;
    }

    // Node 0 is where the coder stands now, at no cost; every path is priced from here.
    Node& start = Nodes.data()[0];
    start.Price = 0;
    start.State = static_cast<std::uint8_t>(Coder.State);
    std::copy(Coder.Reps, Coder.Reps + 4, start.Reps);
    std::uint32_t last = 0;
    Extend(last, 1);
    Relax(0, end, last);
    // Nothing longer than one byte starts here, so node 1 already holds the better of literal and
    // short rep.
    if (last < MinMatch) {
        const Node& only = Nodes.data()[1];
        Chosen.push_back({1, only.Distance, only.Type});
        return;
    }
    // Steps only lead forward, so by the time the loop gets to a node, every offer to it has been
    // made. Relax always leaves the next node reached, hence no node is visited unpriced. At
    // `last` no step leads any further, all paths have met, and the stretch can be closed.
    for (std::uint32_t index = 1;; ++index) {
        if (index == last) {
            Backtrack(last);
            return;
        }
        const unsigned found = TakeMatches(base + index, end);
        if (found > 0 && Found[found - 1].Length >= nice) {
            // Taken whole by the next parse, which starts here.
            FoundKept = true;
            // Steps that jumped over this node are dropped; the path that ends here is the one
            // kept.
            Backtrack(index);
            return;
        }
        // Relax reads the node's state and recent distances, so they must be settled first.
        SettleNode(index);
        Relax(index, end, last);
    }
}

// Nodes still hold what an earlier stretch left in them. Each must be opened here before its price
// is compared or an offer is made to it.
void OptimalEncoder::Extend(std::uint32_t& last, std::uint32_t to) {
    while (last < to) {
        Nodes.data()[++last].Price = Unreached;
    }
}

// At an equal price the earlier offer stays. FirstLength is cleared so that a three-symbol step
// stored here before leaves no trace in Backtrack or SettleNode.
void OptimalEncoder::Offer(std::uint32_t index, std::uint32_t price, std::uint32_t from, Kind type,
                           std::uint32_t distance, unsigned repIndex, bool literalFirst) {
    Node& node = Nodes.data()[index];
    if (price < node.Price) {
        node.Price = price;
        node.From = from;
        node.Type = type;
        node.Distance = distance;
        node.RepIndex = static_cast<std::uint8_t>(repIndex);
        node.LiteralFirst = literalFirst;
        node.FirstLength = 0;
    }
}

// After a match or rep of `length` from the node at `index`, which costs
// `price` to get to its end: the literal that breaks it, then rep0 on from
// the byte after, where the match's distance goes on matching.
void OptimalEncoder::OfferThenLiteralThenRep0(std::uint32_t index, std::uint32_t price, Kind type,
                                              std::uint32_t length, std::uint32_t distance,
                                              unsigned repIndex, std::uint32_t room,
                                              std::uint32_t& last) {
    // The first symbol, one literal and the shortest repeat must all fit: a length of 5 needs room
    // for 8.
    if (room < length + 1 + MinMatch) {
        return;
    }
    const std::size_t literalAt = Next + index + length;
    const std::uint8_t* after = Window + literalAt + 1;
    const std::uint32_t limit = std::min(room - length - 1, Settings.NiceLength);
    const std::uint32_t rest = CommonLength(after - distance, after, limit);
    if (rest < MinMatch) {
        return;
    }
    const Model& model = Coder.Probabilities;
    const unsigned state = Nodes.data()[index].State;
    // Follows the state through the three symbols: from state 2 a match leads to 7, and the
    // literal after it to 4, where the repeat is priced. After a match or rep the literal is coded
    // against the byte at that distance, hence the match byte passed to LiteralPrice.
    const unsigned matched = type == Kind::Match ? AfterMatch(state) : AfterRep(state);
    const std::uint32_t literalState = literalAt & PositionMask;
    const unsigned repState = AfterLiteral(matched);
    const std::uint32_t repPositionState = (literalAt + 1) & PositionMask;
    const std::uint32_t total = price + BitPrice(Prices, model.IsMatch[matched][literalState], 0) +
                                LiteralPrice(literalAt, matched, Window[literalAt - distance]) +
                                BitPrice(Prices, model.IsMatch[repState][repPositionState], 1) +
                                BitPrice(Prices, model.IsRep[repState], 1) +
                                RepIndexPrice(0, repState, repPositionState) +
                                RepLengthPrices[repPositionState][rest];
    const std::uint32_t end = index + length + 1 + rest;
    Extend(last, end);
    Node& node = Nodes.data()[end];
    // Written out here because Offer would clear the First fields. The repeat has index 0, since
    // the first symbol has just put its distance in front.
    if (total < node.Price) {
        node.Price = total;
        node.From = index;
        node.Type = Kind::Rep;
        node.Distance = distance;
        node.RepIndex = 0;
        node.LiteralFirst = true;
        node.FirstLength = length;
        node.FirstDistance = distance;
        node.FirstType = type;
        node.FirstRepIndex = static_cast<std::uint8_t>(repIndex);
    }
}

// Replays the symbols of the winning step on the state and recent distances of the node it came
// from. That node has a lower index and so is settled already.
void OptimalEncoder::SettleNode(std::uint32_t index) {
    Node& node = Nodes.data()[index];
    const Node& from = Nodes.data()[node.From];
    unsigned state = from.State;
    std::uint32_t reps[4] = {from.Reps[0], from.Reps[1], from.Reps[2], from.Reps[3]};
    // The first symbol of a three-symbol step changes the recent distances before the literal and
    // the final repeat see them. They are stored one less than the distance.
    if (node.FirstLength > 0) {
        if (node.FirstType == Kind::Match) {
            reps[3] = reps[2];
            reps[2] = reps[1];
            reps[1] = reps[0];
            reps[0] = node.FirstDistance - 1;
            state = AfterMatch(state);
        } else {
            const std::uint32_t distance = reps[node.FirstRepIndex];
            for (unsigned i = node.FirstRepIndex; i > 0; --i) {
                reps[i] = reps[i - 1];
            }
            reps[0] = distance;
            state = AfterRep(state);
        }
    }
    // A literal changes the state but leaves the recent distances alone.
    if (node.LiteralFirst) {
        state = AfterLiteral(state);
    }
    switch (node.Type) {
    case Kind::Literal:
        state = AfterLiteral(state);
        break;
    case Kind::ShortRep:
        state = AfterShortRep(state);
        break;
    case Kind::Rep: {
        // The distance used moves to the front and those before it move back by one: index 2 of
        // (a, b, c, d) gives (c, a, b, d).
        const std::uint32_t distance = reps[node.RepIndex];
        for (unsigned i = node.RepIndex; i > 0; --i) {
            reps[i] = reps[i - 1];
        }
        reps[0] = distance;
        state = AfterRep(state);
        break;
    }
    case Kind::Match:
        reps[3] = reps[2];
        reps[2] = reps[1];
        reps[1] = reps[0];
        reps[0] = node.Distance - 1;
        state = AfterMatch(state);
        break;
    }
    node.State = static_cast<std::uint8_t>(state);
    std::copy(reps, reps + 4, node.Reps);
}

// Offers every step that starts at this node: literal, short rep, repeats, matches and the
// combined ones. Found must hold the matches of this very position, and the node must be settled
// and at most `last` - 1, so that the next node is open.
void OptimalEncoder::Relax(std::uint32_t index, std::size_t end, std::uint32_t& last) {
    const Node node = Nodes.data()[index];
    const Model& model = Coder.Probabilities;
    const std::size_t position = Next + index;
    const std::uint8_t* here = Window + position;
    const unsigned state = node.State;
    const std::uint32_t positionState = position & PositionMask;
    const std::uint32_t rep0 = node.Reps[0] + 1;
    const bool rep0Reaches = rep0 <= position;
    const std::uint8_t matchByte = rep0Reaches ? here[-static_cast<std::ptrdiff_t>(rep0)] : 0;

    const std::uint32_t literalTotal = node.Price +
                                       BitPrice(Prices, model.IsMatch[state][positionState], 0) +
                                       LiteralPrice(position, state, matchByte);
    bool literalNext = false;
    if (literalTotal < Nodes.data()[index + 1].Price) {
        Offer(index + 1, literalTotal, index, Kind::Literal, 0, 0, false);
        literalNext = true;
    }
    const std::uint32_t repBase = node.Price +
                                  BitPrice(Prices, model.IsMatch[state][positionState], 1) +
                                  BitPrice(Prices, model.IsRep[state], 1);
    if (rep0Reaches && matchByte == here[0]) {
        const std::uint32_t shortRep = repBase + BitPrice(Prices, model.IsRepG0[state], 0) +
                                       BitPrice(Prices, model.IsRep0Long[state][positionState], 0);
        // At an equal price the short rep: it keeps the state of a match.
        if (shortRep <= Nodes.data()[index + 1].Price) {
            // Offer accepts only a lower price, so the node is raised just above the short rep's:
            // with both at 90 it goes to 91, and the 90 wins.
            Nodes.data()[index + 1].Price = shortRep + 1;
            Offer(index + 1, shortRep, index, Kind::ShortRep, rep0, 0, false);
            literalNext = false;
        }
    }
    // The limit by StretchNodes keeps every step, the combined ones included, within the node
    // array, whose last index is 4095.
    const auto availableFull = static_cast<std::uint32_t>(
        std::min<std::size_t>({end - position, StretchNodes - 1 - index, MaxMatch}));
    if (availableFull < MinMatch) {
        return;
    }
    // Repeat lengths are priced from a table filled only up to NiceLength.
    const std::uint32_t available = std::min(availableFull, Settings.NiceLength);

    // A literal, then rep0 from the next byte on: a path the next node
    // would not try where the literal does not end the cheapest path there.
    if (!literalNext && matchByte != here[0] && rep0 <= position + 1) {
        // One byte goes to the literal. The repeat's source starts at here + 1 - rep0, which is
        // why the condition above allows rep0 to be position + 1: the source is then the window's
        // first byte.
        const std::uint32_t limit = std::min(availableFull - 1, Settings.NiceLength);
        const std::uint32_t length = CommonLength(here + 1 - rep0, here + 1, limit);
        if (length >= MinMatch) {
            const unsigned nextState = AfterLiteral(state);
            const std::uint32_t nextPositionState = (position + 1) & PositionMask;
            const std::uint32_t total =
                literalTotal + BitPrice(Prices, model.IsMatch[nextState][nextPositionState], 1) +
                BitPrice(Prices, model.IsRep[nextState], 1) +
                RepIndexPrice(0, nextState, nextPositionState) +
                RepLengthPrices[nextPositionState][length];
            Extend(last, index + 1 + length);
            Offer(index + 1 + length, total, index, Kind::Rep, rep0, 0, true);
        }
    }

    // Lengths that rep0 covers are left to it. If it repeats 4 bytes, plain matches are tried from
    // 5 on.
    std::uint32_t shortestMatch = MinMatch;
    for (unsigned repIndex = 0; repIndex < 4; ++repIndex) {
        const std::uint32_t distance = node.Reps[repIndex] + 1;
        if (distance > position) {
            continue;
        }
        const std::uint8_t* there = here - distance;
        if (there[0] != here[0] || there[1] != here[1]) {
            continue;
        }
        const std::uint32_t length = CommonLength(there, here, available);
        Extend(last, index + length);
        const std::uint32_t price = repBase + RepIndexPrice(repIndex, state, positionState);
        // Shorter cuts are offered as well, since a path that leaves the repeat early may turn out
        // cheaper.
        for (std::uint32_t l = length; l >= MinMatch; --l) {
            Offer(index + l, price + RepLengthPrices[positionState][l], index, Kind::Rep, distance,
                  repIndex, false);
        }
        // Only the full length is carried on past a literal, because that is where the repeat
        // breaks off or is cut.
        OfferThenLiteralThenRep0(index, price + RepLengthPrices[positionState][length], Kind::Rep,
                                 length, distance, repIndex, availableFull, last);
        if (repIndex == 0) {
            shortestMatch = length + 1;
        }
    }

    unsigned count = FoundCount;
    // With 10 bytes of room and lengths 6, 12 and 20, the 20 is dropped because 12 also fills the
    // room, then 12 is shortened to 10, leaving 6 and 10.
    while (count > 0 && Found[count - 1].Length > availableFull) {
        // Only the stretch's end cuts them: keep the longest, shortened.
        if (count == 1 || Found[count - 2].Length < availableFull) {
            Found[count - 1].Length = availableFull;
            break;
        }
        --count;
    }
    if (count == 0 || Found[count - 1].Length < shortestMatch) {
        return;
    }
    Extend(last, index + Found[count - 1].Length);
    const std::uint32_t matchBase = node.Price +
                                    BitPrice(Prices, model.IsMatch[state][positionState], 1) +
                                    BitPrice(Prices, model.IsRep[state], 0);
    unsigned which = 0;
    // This ends within the list, since the longest match was just found to be long enough.
    while (Found[which].Length < shortestMatch) {
        ++which;
    }
    // From five bytes on, a distance costs the same whatever the length.
    std::uint32_t longDistancePrice = DistancePrice(Found[which].Distance, MinMatch + 3);
    // Each length uses the first listed match that is long enough: with length 3 at distance 10
    // and length 6 at distance 500, lengths 2 and 3 use 10, and 4 to 6 use 500. Lengths in the
    // list must rise strictly, or `length` would pass an entry without ever equalling it.
    for (std::uint32_t length = shortestMatch;; ++length) {
        const Match& match = Found[which];
        const std::uint32_t price =
            matchBase + MatchLengthPrices[positionState][length] +
            (length >= MinMatch + 3 ? longDistancePrice : DistancePrice(match.Distance, length));
        Offer(index + length, price, index, Kind::Match, match.Distance, 0, false);
        if (length == match.Length) {
            OfferThenLiteralThenRep0(index, price, Kind::Match, length, match.Distance, 0,
                                     availableFull, last);
            if (++which == count) {
                break;
            }
            longDistancePrice = DistancePrice(Found[which].Distance, MinMatch + 3);
        }
    }
}

// Follows the From links from `last` to node 0, so both the steps and the symbols within a step
// come out last first; the final reverse puts them all in order.
void OptimalEncoder::Backtrack(std::uint32_t last) {
    const std::size_t first = Chosen.size();
    for (std::uint32_t index = last; index > 0;) {
        const Node& node = Nodes.data()[index];
        // What the literal and first symbol do not cover belongs to the last symbol: node 21
        // reached from 10 by a match of 6 and a literal leaves 21 - 10 - 1 - 6 = 4.
        const std::uint32_t length =
            index - node.From - (node.LiteralFirst ? 1 : 0) - node.FirstLength;
        Chosen.push_back({length, node.Distance, node.Type});
        if (node.LiteralFirst) {
            Chosen.push_back({1, 0, Kind::Literal});
        }
        if (node.FirstLength > 0) {
            Chosen.push_back({node.FirstLength, node.FirstDistance, node.FirstType});
        }
        index = node.From;
    }
    std::reverse(Chosen.begin() + static_cast<std::ptrdiff_t>(first), Chosen.end());
}

// Adds up the eight binary decisions of a literal, top bit first. The bits above the low eight of
// `symbol` are the tree node reached so far, and bit 7 is the next decision: 0x41 starts as 0x141,
// node 1 with bit 0, then 0x282, node 2 with bit 1. The ninth bit reaching 0x10000 ends it.
std::uint32_t OptimalEncoder::LiteralPrice(std::size_t position, unsigned state,
                                           std::uint8_t matchByte) const {
    // The context is the top three bits of the byte before, taken as zero at the window's start:
    // 0x61 gives context 3.
    const std::uint32_t previous = position > 0 ? Window[position - 1] : 0;
    const Probability* probabilities =
        Coder.Probabilities.Literal[previous >> (8 - LiteralContextBits)];
    std::uint32_t symbol = Window[position] | 0x100u;
    std::uint32_t price = 0;
    if (state < FirstMatchState) {
        do {
            price += BitPrice(Prices, probabilities[symbol >> 8], (symbol >> 7) & 1u);
            symbol <<= 1;
        } while (symbol < 0x10000u);
        return price;
    }
    // After a match or repeat, the byte at rep0 picks the probabilities for as long as its bits
    // agree with the literal's. At the first difference `offset` drops to 0 and the plain tree
    // takes over: for 0x41 against 0x61, the third bit differs, so three bits use the matched half
    // and five the plain one.
    std::uint32_t match = matchByte;
    std::uint32_t offset = 0x100;
    do {
        match <<= 1;
        price += BitPrice(Prices, probabilities[offset + (match & offset) + (symbol >> 8)],
                          (symbol >> 7) & 1u);
        symbol <<= 1;
        offset &= ~(match ^ symbol);
    } while (symbol < 0x10000u);
    return price;
}

// Index 0 is the long form here, as the short rep is priced in Relax. The decisions are 0 and then
// the long flag for index 0, 10 for 1, 110 for 2 and 111 for 3.
std::uint32_t OptimalEncoder::RepIndexPrice(unsigned index, unsigned state,
                                            std::uint32_t positionState) const {
    const Model& model = Coder.Probabilities;
    if (index == 0) {
        return BitPrice(Prices, model.IsRepG0[state], 0) +
               BitPrice(Prices, model.IsRep0Long[state][positionState], 1);
    }
    std::uint32_t price = BitPrice(Prices, model.IsRepG0[state], 1);
    if (index == 1) {
        return price + BitPrice(Prices, model.IsRepG1[state], 0);
    }
    price += BitPrice(Prices, model.IsRepG1[state], 1);
    return price + BitPrice(Prices, model.IsRepG2[state], index == 3 ? 1 : 0);
}

// Coded distances below 128 have their full price in one table. Further ones add the slot with its
// direct bits to the lowest four bits: distance 1000 is coded as 999, which is slot 19 plus align
// value 7.
std::uint32_t OptimalEncoder::DistancePrice(std::uint32_t distance, std::uint32_t length) const {
    const std::uint32_t lengthState = LengthState(length);
    const std::uint32_t coded = distance - 1;
    if (coded < FullDistances) {
        return NearDistancePrices[lengthState][coded];
    }
    return SlotPrices[lengthState][DistanceSlot(coded)] +
           AlignPrices[coded & ((1u << AlignBits) - 1)];
}

// Lengths 2 to 9 use the low tree, 10 to 17 the middle one and the rest the high one, and nothing
// above NiceLength is filled in. The high tree is the same for all position states, so row 0 must
// be done first for the others to copy.
void OptimalEncoder::RefreshLengthPrices(const LengthModel& model,
                                         std::uint32_t (*prices)[MaxMatch + 1]) {
    const std::uint32_t low = BitPrice(Prices, model.Choice, 0);
    const std::uint32_t notLow = BitPrice(Prices, model.Choice, 1);
    const std::uint32_t middle = notLow + BitPrice(Prices, model.Choice2, 0);
    const std::uint32_t high = notLow + BitPrice(Prices, model.Choice2, 1);
    const std::uint32_t longest = Settings.NiceLength;
    for (std::uint32_t positionState = 0; positionState < (1u << PositionBits); ++positionState) {
        std::uint32_t* row = prices[positionState];
        for (std::uint32_t length = MinMatch; length <= longest; ++length) {
            const std::uint32_t value = length - MinMatch;
            if (value < 8) {
                row[length] = low + TreePrice(Prices, model.Low[positionState], 3, value);
            } else if (value < 16) {
                row[length] = middle + TreePrice(Prices, model.Middle[positionState], 3, value - 8);
            } else if (positionState == 0) {
                row[length] = high + TreePrice(Prices, model.High, 8, value - 16);
            } else {
                row[length] = prices[0][length];
            }
        }
    }
}

// Each table is remade only once its counter has run out. The counters fall while a stretch is
// being coded and are looked at only between stretches, so they can be below zero here. Stale
// prices affect only the choice of symbols, not whether the stream decodes.
void OptimalEncoder::RefreshPrices() {
    const Model& model = Coder.Probabilities;
    if (MatchLengthsLeft <= 0) {
        RefreshLengthPrices(model.MatchLength, MatchLengthPrices);
        MatchLengthsLeft = LengthsPerRefresh;
    }
    if (RepLengthsLeft <= 0) {
        RefreshLengthPrices(model.RepLength, RepLengthPrices);
        RepLengthsLeft = LengthsPerRefresh;
    }
    if (AlignsLeft <= 0) {
        for (std::uint32_t value = 0; value < (1u << AlignBits); ++value) {
            AlignPrices[value] = ReverseTreePrice(Prices, model.Align, AlignBits, value);
        }
        AlignsLeft = AlignsPerRefresh;
    }
    if (DistancesLeft <= 0) {
        for (std::uint32_t lengthState = 0; lengthState < DistanceStates; ++lengthState) {
            std::uint32_t* slots = SlotPrices[lengthState];
            for (std::uint32_t slot = 0; slot < SlotCount; ++slot) {
                slots[slot] = TreePrice(Prices, model.Slot[lengthState], SlotBits, slot);
                if (slot >= EndOfTreeSlot) {
                    // Between the slot and the four align bits lie direct bits, each costing
                    // exactly one bit: slot 19 has 9 - 1 - 4 = 4 of them.
                    slots[slot] += ((slot >> 1) - 1 - AlignBits) << PriceShift;
                }
            }
            std::uint32_t* near = NearDistancePrices[lengthState];
            for (std::uint32_t coded = 0; coded < FullDistances; ++coded) {
                const std::uint32_t slot = DistanceSlot(coded);
                near[coded] = slots[slot];
                // Slots 0 to 3 name the distance outright. Above them the remaining bits have a
                // reverse tree each, packed into Special: coded 50 is slot 11 with 4 footer bits
                // and base 48, so its tree lies at offset 48 - 11 = 37 and codes the value 2.
                if (slot >= 4) {
                    const int footerBits = static_cast<int>(slot >> 1) - 1;
                    const std::uint32_t base = (2u | (slot & 1u)) << footerBits;
                    near[coded] += ReverseTreePrice(Prices, model.Special + base - slot, footerBits,
                                                    coded - base);
                }
            }
        }
        DistancesLeft = DistancesPerRefresh;
    }
}

// Recent distances are looked up afresh by distance, because ResetState may have cleared them
// since the symbol was chosen. A repeat that is no longer among them becomes a match and a short
// rep becomes a literal, each covering the same bytes, so the symbols after it still line up.
void OptimalEncoder::EncodeSymbol(const Symbol& symbol) {
    const auto position = static_cast<std::uint32_t>(Next);
    switch (symbol.Type) {
    case Kind::Literal:
        EncodeLiteral(position);
        break;
    case Kind::ShortRep:
        if (Coder.Reps[0] + 1 == symbol.Distance && symbol.Distance <= position) {
            EncodeShortRep(position);
        } else {
            EncodeLiteral(position);
        }
        break;
    case Kind::Rep:
    case Kind::Match: {
        unsigned index = 0;
        // Stops at the first recent distance that fits; 4 means there is none. A plain match skips
        // the search.
        while (symbol.Type == Kind::Rep && index < 4 && Coder.Reps[index] + 1 != symbol.Distance) {
            ++index;
        }
        if (symbol.Type == Kind::Rep && index < 4) {
            EncodeRep(position, index, symbol.Length);
        } else {
            EncodeMatch(position, symbol.Distance, symbol.Length);
        }
        break;
    }
    }
    Next += symbol.Length;
}

void OptimalEncoder::EncodeLiteral(std::uint32_t position) {
    EncodeLiteralAt(Range, Coder, Window, position);
}

void OptimalEncoder::EncodeMatch(std::uint32_t position, std::uint32_t distance,
                                 std::uint32_t length) {
    const std::uint32_t slot = EncodeMatchAt(Range, Coder, position, distance, length);
    --MatchLengthsLeft;
    --DistancesLeft;
    // Nearer slots code no align bits, so they do not wear out the align prices.
    if (slot >= EndOfTreeSlot) {
        --AlignsLeft;
    }
}

void OptimalEncoder::EncodeRep(std::uint32_t position, unsigned index, std::uint32_t length) {
    EncodeRepAt(Range, Coder, position, index, length);
    --RepLengthsLeft;
}

// A short rep codes neither a length nor a distance, so no price counter moves.
void OptimalEncoder::EncodeShortRep(std::uint32_t position) {
    EncodeShortRepAt(Range, Coder, position);
}

} // namespace Lzma
