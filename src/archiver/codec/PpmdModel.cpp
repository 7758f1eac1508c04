// The model lives in one block of memory, addressed by 32-bit offsets from
// its start (offset 0 is "none"). Its front is the text area, which keeps
// the symbols seen since the last restart and grows upwards; the rest is
// cut into 12-byte units. Contexts take one unit each, from the top down;
// the symbol lists of contexts with several symbols take runs of units,
// two symbols a unit, from the bottom of the unit area up, and return to
// free lists by run length, from which they are reused. When nothing is
// left, free runs that lie side by side are joined, and the model finally
// starts over. Encoder and decoder must take and free units in exactly the
// same order, since the moment of each restart is part of the code.

#include "PpmdModel.h"

#include "LargeTables.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr unsigned UnitSize = 12;
constexpr unsigned IndexCount = 38;
constexpr unsigned LargestRun = 128; // units in the longest run a free list holds
constexpr unsigned MaxFrequency = 124;
constexpr unsigned IntervalBits = 7;
constexpr unsigned PeriodBits = 7;
constexpr unsigned BinaryScale = 1u << (IntervalBits + PeriodBits);

struct State {
    std::uint8_t Symbol;
    std::uint8_t Frequency;
    std::uint16_t SuccessorLow;
    std::uint16_t SuccessorHigh;
};

struct Context {
    std::uint16_t SymbolCount;
    // With one symbol, its State lies here, over FrequencySum and Stats.
    std::uint16_t FrequencySum;
    std::uint32_t Stats;
    std::uint32_t Suffix;
};

// A run of free units while free runs are joined. Stamp 0 marks it free:
// the first 16 bits of a unit in use are a symbol count or a symbol with a
// frequency, never 0. Joined lies beyond the free-list link, which the
// refilling of the lists writes over the first bytes of runs.
struct FreeRun {
    std::uint16_t Stamp;
    std::uint16_t Units;
    std::uint32_t Next;
    std::uint32_t Joined;
};

// Adapts the escape frequency of contexts that share a few properties.
struct EscapeEstimator {
    std::uint16_t Sum;
    std::uint8_t Shift;
    std::uint8_t Count;
};

static_assert(sizeof(State) == 6 && sizeof(Context) == UnitSize && sizeof(FreeRun) <= UnitSize);

std::uint32_t SuccessorOf(const State* state) {
    return state->SuccessorLow | (std::uint32_t{state->SuccessorHigh} << 16);
}

void SetSuccessor(State* state, std::uint32_t successor) {
    state->SuccessorLow = static_cast<std::uint16_t>(successor);
    state->SuccessorHigh = static_cast<std::uint16_t>(successor >> 16);
}

State* OnlyState(Context* context) {
    return reinterpret_cast<State*>(reinterpret_cast<std::uint8_t*>(context) + 2);
}

unsigned Mean(unsigned probability) {
    return (probability + (1u << (PeriodBits - 2))) >> PeriodBits;
}

struct Tables {
    std::uint8_t UnitsOfIndex[IndexCount];
    std::uint8_t IndexOfUnits[LargestRun]; // for 1..128 units: the smallest run that holds them
    std::uint8_t BinaryCountIndex[256];    // by the suffix's symbol count - 1
    std::uint8_t EstimatorRow[256];        // by the count of unmasked symbols - 1
    std::uint8_t HighBitFlag[256];         // 8 for symbols from 0x40 up

    Tables() {
        unsigned units = 0;
        for (unsigned i = 0; i < IndexCount; ++i) {
            // Runs grow by 1 unit four times, then by 2, 3 and 4.
            units += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
            UnitsOfIndex[i] = static_cast<std::uint8_t>(units);
        }
        for (unsigned n = 1, i = 0; n <= LargestRun; ++n) {
            i += UnitsOfIndex[i] < n;
            IndexOfUnits[n - 1] = static_cast<std::uint8_t>(i);
        }
        BinaryCountIndex[0] = 0;
        BinaryCountIndex[1] = 2;
        std::fill(BinaryCountIndex + 2, BinaryCountIndex + 11, 4);
        std::fill(BinaryCountIndex + 11, BinaryCountIndex + 256, 6);
        for (unsigned i = 0; i < 3; ++i) {
            EstimatorRow[i] = static_cast<std::uint8_t>(i);
        }
        // Then 3 once, 4 twice, 5 three times, and so on.
        for (unsigned i = 3, row = 3, left = 1; i < 256; ++i) {
            EstimatorRow[i] = static_cast<std::uint8_t>(row);
            if (--left == 0) {
                ++row;
                left = row - 2;
            }
        }
        for (unsigned i = 0; i < 256; ++i) {
            HighBitFlag[i] = i < 0x40 ? 0 : 8;
        }
    }
};

const Tables& Table() {
    static const Tables tables;
    return tables;
}

constexpr std::uint16_t InitialBinaryEscapes[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                                   0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr std::uint8_t EscapesAfterBinary[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

void CountSuccess(EscapeEstimator& estimator) {
    if (estimator.Shift < PeriodBits && --estimator.Count == 0) {
        estimator.Sum = static_cast<std::uint16_t>(estimator.Sum << 1);
        estimator.Count = static_cast<std::uint8_t>(3u << estimator.Shift++);
    }
}

} // namespace

class PpmdModel::Tree {
public:
    Tree(unsigned order, std::uint32_t size)
        : Table(::Table()), Size(size), MaxOrder(order),
          TextStart(UnitSize + ((4 - (size & 3)) & 3)) {
        Memory = static_cast<std::uint8_t*>(AllocateLargeTable(std::size_t{TextStart} + size));
        if (Memory == nullptr) {
            throw std::bad_alloc();
        }
        StartOver();
    }
    ~Tree() { FreeLargeTable(Memory); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    void StartOver() {
        // Offset 0 reads as an empty context, whatever asks.
        std::memset(Memory, 0, TextStart);
        InitialEscape = 0;
        HighBitsFlag = 0;
        Restart();
    }
    void EncodeSymbol(PpmdRangeEncoder& coder, unsigned symbol);
    // The symbol, or -1 where the code cannot have come from the encoder.
    int DecodeSymbol(PpmdRangeDecoder& coder);

private:
    void Restart();

    [[gnu::noinline]] void EncodeAfterTheFirst(PpmdRangeEncoder& coder, unsigned symbol);
    [[gnu::noinline]] void EncodeEscapeFromBinary(PpmdRangeEncoder& coder, unsigned symbol);
    [[gnu::always_inline]] void EncodeAfterEscape(PpmdRangeEncoder& coder, unsigned symbol);
    [[gnu::noinline]] int DecodeAfterTheFirst(PpmdRangeDecoder& coder);
    [[gnu::noinline]] int DecodeEscapeFromBinary(PpmdRangeDecoder& coder,
                                                 std::uint16_t& probability);
    [[gnu::always_inline]] int DecodeAfterEscape(PpmdRangeDecoder& coder);

    void FoundFirst();
    void FoundLater();
    void FoundAfterEscape();
    void FoundInBinary();
    void MoveToSuccessor();
    [[gnu::noinline]] void UpdateModel();
    Context* CreateSuccessors(bool skipFound);
    [[gnu::noinline]] void Rescale();
    std::uint16_t& BinaryProbability();
    void EscapedFromBinary(std::uint16_t& probability, unsigned symbol);
    bool MoveToShorterContext(unsigned masked);
    EscapeEstimator& EstimateEscape(unsigned masked, std::uint32_t& escapeFrequency);
    std::uint32_t UnmaskedFrequency(const State* stats, unsigned count) const;
    void MaskSymbols(const State* stats, unsigned count);
    State* UnmaskedSymbolAt(State* stats, unsigned count, const PpmdRangeDecoder& coder,
                            std::uint32_t& below) const;

    void* AllocateUnits(unsigned index);
    void* AllocateUnitsRarely(unsigned index);
    Context* AllocateContext();
    void* ShrinkUnits(void* run, unsigned oldUnits, unsigned newUnits);
    void SplitRun(void* run, unsigned oldIndex, unsigned newIndex);
    void PushFree(void* run, unsigned index);
    void* PopFree(unsigned index);
    void JoinFreeRuns();

    unsigned UnitsOf(unsigned index) const { return Table.UnitsOfIndex[index]; }
    unsigned IndexOf(unsigned units) const { return Table.IndexOfUnits[units - 1]; }
    std::uint32_t Offset(const void* p) const {
        return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - Memory);
    }
    template <class T> T* At(std::uint32_t offset) const {
        return reinterpret_cast<T*>(Memory + offset);
    }
    Context* ContextAt(std::uint32_t offset) const { return At<Context>(offset); }
    State* StatsOf(const Context* context) const { return At<State>(context->Stats); }
    // The next symbol is most often coded in the found symbol's successor,
    // whose unit is far from anything touched lately.
    void Prefetch(std::uint32_t offset) const { __builtin_prefetch(Memory + offset); }

    const Tables& Table;
    const std::uint32_t Size;
    const unsigned MaxOrder;
    const std::uint32_t TextStart;
    std::uint8_t* Memory = nullptr;

    Context* MinContext = nullptr;
    Context* MaxContext = nullptr;
    State* FoundState = nullptr;
    unsigned OrderFall = 0;
    unsigned InitialEscape = 0;
    unsigned PreviousSuccess = 0;
    unsigned HighBitsFlag = 0;
    std::int32_t RunLength = 0;
    std::int32_t InitialRunLength = 0;

    std::uint8_t* Text = nullptr;
    std::uint8_t* UnitsStart = nullptr;
    std::uint8_t* LowUnit = nullptr;
    std::uint8_t* HighUnit = nullptr;
    unsigned GlueCount = 0;
    std::uint32_t FreeList[IndexCount] = {};

    std::uint16_t BinaryProbabilities[128][64] = {};
    EscapeEstimator Estimators[25][16] = {};
    EscapeEstimator FixedEstimator{};
    std::uint8_t Mask[256] = {};
};

void PpmdModel::Tree::Restart() {
    std::fill(std::begin(FreeList), std::end(FreeList), 0);
    Text = Memory + TextStart;
    HighUnit = Text + Size;
    LowUnit = UnitsStart = HighUnit - Size / 8 / UnitSize * 7 * UnitSize;
    GlueCount = 0;

    OrderFall = MaxOrder;
    RunLength = InitialRunLength = -static_cast<std::int32_t>(std::min(MaxOrder, 12u)) - 1;
    PreviousSuccess = 0;

    HighUnit -= UnitSize;
    MinContext = MaxContext = reinterpret_cast<Context*>(HighUnit);
    MinContext->Suffix = 0;
    MinContext->SymbolCount = 256;
    MinContext->FrequencySum = 256 + 1;
    FoundState = reinterpret_cast<State*>(LowUnit);
    LowUnit += 256 / 2 * UnitSize;
    MinContext->Stats = Offset(FoundState);
    for (unsigned i = 0; i < 256; ++i) {
        State& state = FoundState[i];
        state.Symbol = static_cast<std::uint8_t>(i);
        state.Frequency = 1;
        SetSuccessor(&state, 0);
    }
    for (unsigned i = 0; i < 128; ++i) {
        for (unsigned k = 0; k < 8; ++k) {
            const auto value =
                static_cast<std::uint16_t>(BinaryScale - InitialBinaryEscapes[k] / (i + 2));
            for (unsigned m = 0; m < 64; m += 8) {
                BinaryProbabilities[i][k + m] = value;
            }
        }
    }
    for (unsigned i = 0; i < 25; ++i) {
        for (auto& estimator : Estimators[i]) {
            estimator.Shift = PeriodBits - 4;
            estimator.Sum = static_cast<std::uint16_t>((5 * i + 10) << estimator.Shift);
            estimator.Count = 4;
        }
    }
    FixedEstimator = {0, PeriodBits, 64};
}

// ---- the units of model memory

void PpmdModel::Tree::PushFree(void* run, unsigned index) {
    *static_cast<std::uint32_t*>(run) = FreeList[index];
    FreeList[index] = Offset(run);
}

void* PpmdModel::Tree::PopFree(unsigned index) {
    auto* run = At<std::uint32_t>(FreeList[index]);
    FreeList[index] = *run;
    return run;
}

// Keeps the first UnitsOf(newIndex) units of a run and frees the rest.
void PpmdModel::Tree::SplitRun(void* run, unsigned oldIndex, unsigned newIndex) {
    unsigned rest = UnitsOf(oldIndex) - UnitsOf(newIndex);
    std::uint8_t* tail = static_cast<std::uint8_t*>(run) + UnitsOf(newIndex) * UnitSize;
    unsigned index = IndexOf(rest);
    if (UnitsOf(index) != rest) {
        const unsigned fitting = UnitsOf(--index);
        PushFree(tail + fitting * UnitSize, rest - fitting - 1);
    }
    PushFree(tail, index);
}

void PpmdModel::Tree::JoinFreeRuns() {
    GlueCount = 255;
    // Every free run into one list, each pushed in front of the last...
    std::uint32_t head = 0;
    for (unsigned i = 0; i < IndexCount; ++i) {
        const auto units = static_cast<std::uint16_t>(UnitsOf(i));
        std::uint32_t next = FreeList[i];
        FreeList[i] = 0;
        while (next != 0) {
            auto* run = At<FreeRun>(next);
            const std::uint32_t here = next;
            next = *reinterpret_cast<std::uint32_t*>(run);
            run->Stamp = 0;
            run->Units = units;
            run->Next = head;
            run->Joined = 0;
            head = here;
        }
    }
    // ...where the free space between the two ends of the unit area stops
    // a run from growing into it.
    if (LowUnit != HighUnit) {
        reinterpret_cast<FreeRun*>(LowUnit)->Stamp = 1;
    }
    for (std::uint32_t at = head; at != 0;) {
        auto* run = At<FreeRun>(at);
        at = run->Next;
        std::uint32_t units = run->Units;
        if (run->Joined != 0) {
            continue;
        }
        for (;;) {
            auto* following =
                reinterpret_cast<FreeRun*>(reinterpret_cast<std::uint8_t*>(run) + units * UnitSize);
            units += following->Units;
            if (following->Stamp != 0 || units >= 0x10000) {
                break;
            }
            run->Units = static_cast<std::uint16_t>(units);
            following->Joined = 1;
        }
    }
    // The joined runs back into the free lists, in the same order.
    for (std::uint32_t at = head; at != 0;) {
        auto* run = At<FreeRun>(at);
        at = run->Next;
        unsigned units = run->Units;
        if (run->Joined != 0) {
            continue;
        }
        auto* start = reinterpret_cast<std::uint8_t*>(run);
        for (; units > LargestRun; units -= LargestRun, start += LargestRun * UnitSize) {
            PushFree(start, IndexCount - 1);
        }
        unsigned index = IndexOf(units);
        if (UnitsOf(index) != units) {
            const unsigned fitting = UnitsOf(--index);
            PushFree(start + fitting * UnitSize, units - fitting - 1);
        }
        PushFree(start, index);
    }
}

void* PpmdModel::Tree::AllocateUnitsRarely(unsigned index) {
    if (GlueCount == 0) {
        JoinFreeRuns();
        if (FreeList[index] != 0) {
            return PopFree(index);
        }
    }
    unsigned larger = index;
    do {
        if (++larger == IndexCount) {
            const std::uint32_t bytes = UnitsOf(index) * UnitSize;
            --GlueCount;
            if (static_cast<std::uint32_t>(UnitsStart - Text) > bytes) {
                UnitsStart -= bytes;
                return UnitsStart;
            }
            return nullptr;
        }
    } while (FreeList[larger] == 0);
    void* run = PopFree(larger);
    SplitRun(run, larger, index);
    return run;
}

inline void* PpmdModel::Tree::AllocateUnits(unsigned index) {
    if (FreeList[index] != 0) {
        return PopFree(index);
    }
    const std::uint32_t bytes = UnitsOf(index) * UnitSize;
    if (bytes <= static_cast<std::uint32_t>(HighUnit - LowUnit)) {
        void* run = LowUnit;
        LowUnit += bytes;
        return run;
    }
    return AllocateUnitsRarely(index);
}

inline Context* PpmdModel::Tree::AllocateContext() {
    if (HighUnit != LowUnit) {
        HighUnit -= UnitSize;
        return reinterpret_cast<Context*>(HighUnit);
    }
    if (FreeList[0] != 0) {
        return static_cast<Context*>(PopFree(0));
    }
    return static_cast<Context*>(AllocateUnitsRarely(0));
}

void* PpmdModel::Tree::ShrinkUnits(void* run, unsigned oldUnits, unsigned newUnits) {
    const unsigned oldIndex = IndexOf(oldUnits);
    const unsigned newIndex = IndexOf(newUnits);
    if (oldIndex == newIndex) {
        return run;
    }
    if (FreeList[newIndex] != 0) {
        void* moved = PopFree(newIndex);
        std::memcpy(moved, run, newUnits * UnitSize);
        PushFree(run, oldIndex);
        return moved;
    }
    SplitRun(run, oldIndex, newIndex);
    return run;
}

// ---- learning

// Halves the frequencies of the context's symbols, keeps them sorted by
// frequency and drops those that fall to 0.
void PpmdModel::Tree::Rescale() {
    State* stats = StatsOf(MinContext);
    State* s = FoundState;
    {
        const State found = *s;
        for (; s != stats; --s) {
            s[0] = s[-1];
        }
        *s = found;
    }
    unsigned escapeFrequency = MinContext->FrequencySum - s->Frequency;
    s->Frequency = static_cast<std::uint8_t>(s->Frequency + 4);
    const unsigned adder = OrderFall != 0;
    s->Frequency = static_cast<std::uint8_t>((s->Frequency + adder) >> 1);
    unsigned sum = s->Frequency;

    unsigned left = MinContext->SymbolCount - 1u;
    do {
        escapeFrequency -= (++s)->Frequency;
        s->Frequency = static_cast<std::uint8_t>((s->Frequency + adder) >> 1);
        sum += s->Frequency;
        if (s[0].Frequency > s[-1].Frequency) {
            State* place = s;
            const State moving = *place;
            do {
                place[0] = place[-1];
            } while (--place != stats && moving.Frequency > place[-1].Frequency);
            *place = moving;
        }
    } while (--left);

    if (s->Frequency == 0) {
        const unsigned oldCount = MinContext->SymbolCount;
        unsigned dropped = 0;
        do {
            ++dropped;
        } while ((--s)->Frequency == 0);
        escapeFrequency += dropped;
        MinContext->SymbolCount = static_cast<std::uint16_t>(oldCount - dropped);
        if (MinContext->SymbolCount == 1) {
            State only = *stats;
            do {
                only.Frequency = static_cast<std::uint8_t>(only.Frequency - (only.Frequency >> 1));
                escapeFrequency >>= 1;
            } while (escapeFrequency > 1);
            PushFree(stats, IndexOf((oldCount + 1) >> 1));
            FoundState = OnlyState(MinContext);
            *FoundState = only;
            return;
        }
        const unsigned oldUnits = (oldCount + 1) >> 1;
        const unsigned newUnits = (MinContext->SymbolCount + 1u) >> 1;
        if (oldUnits != newUnits) {
            MinContext->Stats = Offset(ShrinkUnits(stats, oldUnits, newUnits));
        }
    }
    MinContext->FrequencySum =
        static_cast<std::uint16_t>(sum + escapeFrequency - (escapeFrequency >> 1));
    FoundState = StatsOf(MinContext);
}

// Gives the found symbol, in every context from the deepest one that has
// it up to its successor's order, a context of its own that follows it.
Context* PpmdModel::Tree::CreateSuccessors(bool skipFound) {
    Context* c = MinContext;
    const std::uint32_t upBranch = SuccessorOf(FoundState);
    State* pending[PpmdMaxOrder];
    unsigned pendingCount = 0;
    if (!skipFound) {
        pending[pendingCount++] = FoundState;
    }
    while (c->Suffix != 0) {
        c = ContextAt(c->Suffix);
        State* s;
        if (c->SymbolCount != 1) {
            for (s = StatsOf(c); s->Symbol != FoundState->Symbol; ++s) {
            }
        } else {
            s = OnlyState(c);
        }
        const std::uint32_t successor = SuccessorOf(s);
        if (successor != upBranch) {
            c = ContextAt(successor);
            if (pendingCount == 0) {
                return c;
            }
            break;
        }
        pending[pendingCount++] = s;
    }

    State up;
    up.Symbol = Memory[upBranch];
    SetSuccessor(&up, upBranch + 1);
    if (c->SymbolCount == 1) {
        up.Frequency = OnlyState(c)->Frequency;
    } else {
        State* s;
        for (s = StatsOf(c); s->Symbol != up.Symbol; ++s) {
        }
        const std::uint32_t cf = s->Frequency - 1u;
        const std::uint32_t s0 = c->FrequencySum - c->SymbolCount - cf;
        up.Frequency = static_cast<std::uint8_t>(
            1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    }

    do {
        Context* child = AllocateContext();
        if (child == nullptr) {
            return nullptr;
        }
        child->SymbolCount = 1;
        *OnlyState(child) = up;
        child->Suffix = Offset(c);
        SetSuccessor(pending[--pendingCount], Offset(child));
        c = child;
    } while (pendingCount != 0);
    return c;
}

void PpmdModel::Tree::UpdateModel() {
    std::uint32_t foundSuccessor = SuccessorOf(FoundState);
    const unsigned symbol = FoundState->Symbol;

    if (FoundState->Frequency < MaxFrequency / 4 && MinContext->Suffix != 0) {
        Context* c = ContextAt(MinContext->Suffix);
        if (c->SymbolCount == 1) {
            State* s = OnlyState(c);
            if (s->Frequency < 32) {
                ++s->Frequency;
            }
        } else {
            State* s = StatsOf(c);
            if (s->Symbol != symbol) {
                do {
                    ++s;
                } while (s->Symbol != symbol);
                if (s[0].Frequency >= s[-1].Frequency) {
                    std::swap(s[0], s[-1]);
                    --s;
                }
            }
            if (s->Frequency < MaxFrequency - 9) {
                s->Frequency = static_cast<std::uint8_t>(s->Frequency + 2);
                c->FrequencySum = static_cast<std::uint16_t>(c->FrequencySum + 2);
            }
        }
    }

    if (OrderFall == 0) {
        MinContext = MaxContext = CreateSuccessors(true);
        if (MinContext == nullptr) {
            Restart();
            return;
        }
        SetSuccessor(FoundState, Offset(MinContext));
        return;
    }

    *Text++ = static_cast<std::uint8_t>(symbol);
    std::uint32_t successor = Offset(Text);
    if (Text >= UnitsStart) {
        Restart();
        return;
    }

    if (foundSuccessor != 0) {
        if (foundSuccessor <= successor) {
            // It points into the text: the context it stands for is made now.
            Context* created = CreateSuccessors(false);
            if (created == nullptr) {
                Restart();
                return;
            }
            foundSuccessor = Offset(created);
        }
        if (--OrderFall == 0) {
            successor = foundSuccessor;
            Text -= MaxContext != MinContext;
        }
    } else {
        SetSuccessor(FoundState, successor);
        foundSuccessor = Offset(MinContext);
    }

    const unsigned minCount = MinContext->SymbolCount;
    const std::uint32_t s0 = MinContext->FrequencySum - minCount - (FoundState->Frequency - 1u);
    const unsigned foundFrequency = FoundState->Frequency;

    for (Context* c = MaxContext; c != MinContext; c = ContextAt(c->Suffix)) {
        const unsigned count = c->SymbolCount;
        if (count != 1) {
            if ((count & 1) == 0) {
                // The run is full: move to one a unit longer where the
                // run length changes index.
                const unsigned oldUnits = count >> 1;
                const unsigned index = IndexOf(oldUnits);
                if (index != IndexOf(oldUnits + 1)) {
                    void* run = AllocateUnits(index + 1);
                    if (run == nullptr) {
                        Restart();
                        return;
                    }
                    void* old = StatsOf(c);
                    std::memcpy(run, old, oldUnits * UnitSize);
                    PushFree(old, index);
                    c->Stats = Offset(run);
                }
            }
            c->FrequencySum = static_cast<std::uint16_t>(
                c->FrequencySum + (2 * count < minCount) +
                2 * ((4 * count <= minCount) & (c->FrequencySum <= 8 * count)));
        } else {
            auto* s = static_cast<State*>(AllocateUnits(0));
            if (s == nullptr) {
                Restart();
                return;
            }
            *s = *OnlyState(c);
            c->Stats = Offset(s);
            if (s->Frequency < MaxFrequency / 4 - 1) {
                s->Frequency = static_cast<std::uint8_t>(s->Frequency << 1);
            } else {
                s->Frequency = MaxFrequency - 4;
            }
            c->FrequencySum =
                static_cast<std::uint16_t>(s->Frequency + InitialEscape + (minCount > 3));
        }
        std::uint32_t cf = 2 * foundFrequency * (c->FrequencySum + 6u);
        const std::uint32_t sf = s0 + c->FrequencySum;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            c->FrequencySum = static_cast<std::uint16_t>(c->FrequencySum + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            c->FrequencySum = static_cast<std::uint16_t>(c->FrequencySum + cf);
        }
        State* added = StatsOf(c) + count;
        SetSuccessor(added, successor);
        added->Symbol = static_cast<std::uint8_t>(symbol);
        added->Frequency = static_cast<std::uint8_t>(cf);
        c->SymbolCount = static_cast<std::uint16_t>(count + 1);
    }
    MaxContext = MinContext = ContextAt(foundSuccessor);
}

inline void PpmdModel::Tree::MoveToSuccessor() {
    Context* next = ContextAt(SuccessorOf(FoundState));
    if (OrderFall == 0 && reinterpret_cast<std::uint8_t*>(next) > Text) {
        MinContext = MaxContext = next;
    } else {
        UpdateModel();
    }
}

inline void PpmdModel::Tree::FoundFirst() {
    PreviousSuccess = 2u * FoundState->Frequency > MinContext->FrequencySum;
    RunLength += static_cast<std::int32_t>(PreviousSuccess);
    MinContext->FrequencySum = static_cast<std::uint16_t>(MinContext->FrequencySum + 4);
    FoundState->Frequency = static_cast<std::uint8_t>(FoundState->Frequency + 4);
    if (FoundState->Frequency > MaxFrequency) {
        Rescale();
    }
    MoveToSuccessor();
}

inline void PpmdModel::Tree::FoundLater() {
    State* s = FoundState;
    s->Frequency = static_cast<std::uint8_t>(s->Frequency + 4);
    MinContext->FrequencySum = static_cast<std::uint16_t>(MinContext->FrequencySum + 4);
    if (s[0].Frequency > s[-1].Frequency) {
        std::swap(s[0], s[-1]);
        FoundState = --s;
        if (s->Frequency > MaxFrequency) {
            Rescale();
        }
    }
    MoveToSuccessor();
}

inline void PpmdModel::Tree::FoundAfterEscape() {
    FoundState->Frequency = static_cast<std::uint8_t>(FoundState->Frequency + 4);
    MinContext->FrequencySum = static_cast<std::uint16_t>(MinContext->FrequencySum + 4);
    if (FoundState->Frequency > MaxFrequency) {
        Rescale();
    }
    RunLength = InitialRunLength;
    UpdateModel();
}

inline void PpmdModel::Tree::FoundInBinary() {
    FoundState->Frequency =
        static_cast<std::uint8_t>(FoundState->Frequency + (FoundState->Frequency < 128));
    PreviousSuccess = 1;
    RunLength = static_cast<std::int32_t>(static_cast<std::uint32_t>(RunLength) + 1);
    MoveToSuccessor();
}

inline std::uint16_t& PpmdModel::Tree::BinaryProbability() {
    const State* only = OnlyState(MinContext);
    HighBitsFlag = Table.HighBitFlag[FoundState->Symbol];
    const unsigned column =
        PreviousSuccess + Table.BinaryCountIndex[ContextAt(MinContext->Suffix)->SymbolCount - 1u] +
        HighBitsFlag + 2u * Table.HighBitFlag[only->Symbol] +
        ((static_cast<std::uint32_t>(RunLength) >> 26) & 0x20);
    return BinaryProbabilities[only->Frequency - 1u][column];
}

inline EscapeEstimator& PpmdModel::Tree::EstimateEscape(unsigned masked,
                                                        std::uint32_t& escapeFrequency) {
    const unsigned count = MinContext->SymbolCount;
    if (count == 256) {
        escapeFrequency = 1;
        return FixedEstimator;
    }
    const unsigned unmasked = count - masked;
    const unsigned suffixCount = ContextAt(MinContext->Suffix)->SymbolCount;
    EscapeEstimator& estimator =
        Estimators[Table.EstimatorRow[unmasked - 1]]
                  [(unmasked < suffixCount - count) + 2u * (MinContext->FrequencySum < 11 * count) +
                   4u * (masked > unmasked) + HighBitsFlag];
    const unsigned share = estimator.Sum >> estimator.Shift;
    estimator.Sum = static_cast<std::uint16_t>(estimator.Sum - share);
    escapeFrequency = share + (share == 0);
    return estimator;
}

// The binary context's symbol was not the one: every other is possible.
inline void PpmdModel::Tree::EscapedFromBinary(std::uint16_t& probability, unsigned symbol) {
    probability = static_cast<std::uint16_t>(probability - Mean(probability));
    InitialEscape = EscapesAfterBinary[probability >> 10];
    std::memset(Mask, 0xFF, sizeof Mask);
    Mask[symbol] = 0;
    PreviousSuccess = 0;
}

// After an escape: the next shorter context with symbols not yet masked;
// false past the root.
inline bool PpmdModel::Tree::MoveToShorterContext(unsigned masked) {
    do {
        ++OrderFall;
        if (MinContext->Suffix == 0) {
            return false;
        }
        MinContext = ContextAt(MinContext->Suffix);
    } while (MinContext->SymbolCount == masked);
    return true;
}

// ---- coding one symbol

// The unmasked symbol whose share of the unmasked frequencies holds the
// code, which lies below their sum; below gets the sum before it. A masked
// symbol adds nothing, so the first to pass the code is unmasked. Two
// symbols a step, since the symbol after an escape lies deep in the list
// on binary data.
inline State* PpmdModel::Tree::UnmaskedSymbolAt(State* stats, unsigned count,
                                                const PpmdRangeDecoder& coder,
                                                std::uint32_t& below) const {
    State* s = stats;
    std::uint32_t sum = 0;
    if ((count & 1) != 0) {
        sum = s->Frequency & Mask[s->Symbol];
        if (coder.Below(sum)) {
            below = 0;
            return s;
        }
        ++s;
    }
    for (;; s += 2) {
        const std::uint32_t first = sum + (s[0].Frequency & Mask[s[0].Symbol]);
        const std::uint32_t second = first + (s[1].Frequency & Mask[s[1].Symbol]);
        if (coder.Below(second)) {
            if (coder.Below(first)) {
                below = sum;
                return s;
            }
            below = first;
            return s + 1;
        }
        sum = second;
    }
}

// After an escape from a context, none of its symbols can be the one.
inline void PpmdModel::Tree::MaskSymbols(const State* stats, unsigned count) {
    const State* s = stats;
    if ((count & 1) != 0) {
        Mask[s->Symbol] = 0;
        ++s;
    }
    for (const State* const end = stats + count; s != end; s += 2) {
        Mask[s[0].Symbol] = 0;
        Mask[s[1].Symbol] = 0;
    }
}

// The sum of the frequencies of a context's symbols not yet masked: the
// decoder needs it before it can tell which symbol the code stands for,
// the encoder that of those from its symbol on. Two sums side by side,
// since this runs over long lists after most escapes.
inline std::uint32_t PpmdModel::Tree::UnmaskedFrequency(const State* stats, unsigned count) const {
    const State* s = stats;
    const State* const end = stats + count;
    std::uint32_t even = 0;
    std::uint32_t odd = 0;
    if ((count & 1) != 0) {
        even = s->Frequency & Mask[s->Symbol];
        ++s;
    }
    for (; s != end; s += 2) {
        even += s[0].Frequency & Mask[s[0].Symbol];
        odd += s[1].Frequency & Mask[s[1].Symbol];
    }
    return even + odd;
}

// Most symbols are the first of their context or its only one: those are
// coded inline, and everything else by functions of their own, so that the
// common case does not pay for the registers the rest needs.
inline void PpmdModel::Tree::EncodeSymbol(PpmdRangeEncoder& coder, unsigned symbol) {
    if (MinContext->SymbolCount != 1) {
        State* s = StatsOf(MinContext);
        if (s->Symbol != symbol) {
            EncodeAfterTheFirst(coder, symbol);
            return;
        }
        Prefetch(SuccessorOf(s));
        coder.Encode(0, s->Frequency, MinContext->FrequencySum);
        FoundState = s;
        FoundFirst();
        return;
    }
    State* only = OnlyState(MinContext);
    if (only->Symbol != symbol) {
        EncodeEscapeFromBinary(coder, symbol);
        return;
    }
    Prefetch(SuccessorOf(only));
    std::uint16_t& probability = BinaryProbability();
    coder.EncodeBinaryZero(probability);
    probability =
        static_cast<std::uint16_t>(probability + (1u << IntervalBits) - Mean(probability));
    FoundState = only;
    FoundInBinary();
}

void PpmdModel::Tree::EncodeAfterTheFirst(PpmdRangeEncoder& coder, unsigned symbol) {
    State* s = StatsOf(MinContext);
    const unsigned total = MinContext->FrequencySum;
    PreviousSuccess = 0;
    std::uint32_t low = s->Frequency;
    unsigned left = MinContext->SymbolCount - 1u;
    do {
        if ((++s)->Symbol == symbol) {
            Prefetch(SuccessorOf(s));
            coder.Encode(low, s->Frequency, total);
            FoundState = s;
            FoundLater();
            return;
        }
        low += s->Frequency;
    } while (--left);
    HighBitsFlag = Table.HighBitFlag[FoundState->Symbol];
    std::memset(Mask, 0xFF, sizeof Mask);
    MaskSymbols(StatsOf(MinContext), MinContext->SymbolCount);
    coder.Encode(low, total - low, total);
    EncodeAfterEscape(coder, symbol);
}

void PpmdModel::Tree::EncodeEscapeFromBinary(PpmdRangeEncoder& coder, unsigned symbol) {
    std::uint16_t& probability = BinaryProbability();
    coder.EncodeBinaryOne(probability);
    EscapedFromBinary(probability, OnlyState(MinContext)->Symbol);
    EncodeAfterEscape(coder, symbol);
}

inline void PpmdModel::Tree::EncodeAfterEscape(PpmdRangeEncoder& coder, unsigned symbol) {
    for (;;) {
        const unsigned masked = MinContext->SymbolCount;
        if (!MoveToShorterContext(masked)) {
            return; // the root holds every byte: never for a byte
        }
        std::uint32_t escapeFrequency;
        EscapeEstimator& estimator = EstimateEscape(masked, escapeFrequency);
        State* s = StatsOf(MinContext);
        std::uint32_t sum = 0;
        unsigned left = MinContext->SymbolCount;
        do {
            const unsigned current = s->Symbol;
            if (current == symbol) {
                const std::uint32_t low = sum;
                sum += UnmaskedFrequency(s, left);
                coder.Encode(low, s->Frequency, sum + escapeFrequency);
                CountSuccess(estimator);
                FoundState = s;
                FoundAfterEscape();
                return;
            }
            sum += s->Frequency & Mask[current];
            Mask[current] = 0;
            ++s;
        } while (--left);
        coder.Encode(sum, escapeFrequency, sum + escapeFrequency);
        estimator.Sum = static_cast<std::uint16_t>(estimator.Sum + sum + escapeFrequency);
    }
}

inline int PpmdModel::Tree::DecodeSymbol(PpmdRangeDecoder& coder) {
    if (MinContext->SymbolCount != 1) {
        State* s = StatsOf(MinContext);
        coder.ScaleTo(MinContext->FrequencySum);
        // Most symbols are the first: that needs no division.
        if (!coder.Below(s->Frequency)) {
            return DecodeAfterTheFirst(coder);
        }
        Prefetch(SuccessorOf(s));
        coder.Decode(0, s->Frequency);
        FoundState = s;
        const unsigned symbol = s->Symbol;
        FoundFirst();
        return static_cast<int>(symbol);
    }
    std::uint16_t& probability = BinaryProbability();
    State* only = OnlyState(MinContext);
    // Most often the symbol: its successor is fetched while the bit is
    // decoded, as the encoder, which knows the symbol, fetches it first.
    Prefetch(SuccessorOf(only));
    if (coder.DecodeBinary(probability) != 0) {
        return DecodeEscapeFromBinary(coder, probability);
    }
    probability =
        static_cast<std::uint16_t>(probability + (1u << IntervalBits) - Mean(probability));
    FoundState = only;
    const unsigned symbol = only->Symbol;
    FoundInBinary();
    return static_cast<int>(symbol);
}

// The code lies past the first symbol's share, to which the coder is
// already scaled.
int PpmdModel::Tree::DecodeAfterTheFirst(PpmdRangeDecoder& coder) {
    State* s = StatsOf(MinContext);
    const unsigned total = MinContext->FrequencySum;
    std::uint32_t high = s->Frequency;
    PreviousSuccess = 0;
    unsigned left = MinContext->SymbolCount - 1u;
    do {
        if (coder.Below(high += (++s)->Frequency)) {
            Prefetch(SuccessorOf(s));
            coder.Decode(high - s->Frequency, s->Frequency);
            FoundState = s;
            const unsigned symbol = s->Symbol;
            FoundLater();
            return static_cast<int>(symbol);
        }
    } while (--left);
    if (!coder.Below(total)) {
        return -1;
    }
    HighBitsFlag = Table.HighBitFlag[FoundState->Symbol];
    coder.Decode(high, total - high);
    std::memset(Mask, 0xFF, sizeof Mask);
    MaskSymbols(StatsOf(MinContext), MinContext->SymbolCount);
    return DecodeAfterEscape(coder);
}

int PpmdModel::Tree::DecodeEscapeFromBinary(PpmdRangeDecoder& coder, std::uint16_t& probability) {
    EscapedFromBinary(probability, OnlyState(MinContext)->Symbol);
    return DecodeAfterEscape(coder);
}

inline int PpmdModel::Tree::DecodeAfterEscape(PpmdRangeDecoder& coder) {
    for (;;) {
        const unsigned masked = MinContext->SymbolCount;
        if (!MoveToShorterContext(masked)) {
            return -1;
        }
        const unsigned count = MinContext->SymbolCount;
        // The escape's row in the estimators needs a symbol left unmasked.
        if (count < masked) {
            return -1;
        }
        State* const stats = StatsOf(MinContext);
        const std::uint32_t high = UnmaskedFrequency(stats, count);
        std::uint32_t escapeFrequency;
        EscapeEstimator& estimator = EstimateEscape(masked, escapeFrequency);
        const std::uint32_t total = high + escapeFrequency;
        coder.ScaleTo(total);
        if (coder.Below(high)) {
            std::uint32_t below;
            State* s = UnmaskedSymbolAt(stats, count, coder, below);
            coder.Decode(below, s->Frequency);
            CountSuccess(estimator);
            FoundState = s;
            const unsigned symbol = s->Symbol;
            FoundAfterEscape();
            return static_cast<int>(symbol);
        }
        if (!coder.Below(total)) {
            return -1;
        }
        coder.Decode(high, total - high);
        estimator.Sum = static_cast<std::uint16_t>(estimator.Sum + total);
        MaskSymbols(stats, count);
    }
}

// ---- the model as the coders see it

PpmdModel::PpmdModel(unsigned order, std::uint32_t memorySize)
    : Model(std::make_unique<Tree>(order, memorySize)) {}

PpmdModel::~PpmdModel() = default;

void PpmdModel::Encode(const std::uint8_t* data, std::size_t size, PpmdRangeEncoder& coder) {
    Tree& tree = *Model;
    for (std::size_t i = 0; i < size; ++i) {
        tree.EncodeSymbol(coder, data[i]);
    }
}

void PpmdModel::StartOver() {
    Model->StartOver();
}

bool PpmdModel::Decode(std::uint8_t* out, std::size_t size, PpmdRangeDecoder& coder) {
    Tree& tree = *Model;
    for (std::size_t i = 0; i < size; ++i) {
        const int symbol = tree.DecodeSymbol(coder);
        if (symbol < 0) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(symbol);
    }
    return true;
}
