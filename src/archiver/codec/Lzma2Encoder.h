#pragma once

#include "ArchiverOptions.h"
#include "Lzma2ChunkDecoders.h"
#include "PackedStream.h"

#include <cstdint>

// How LZMA2 is written for a level: the entry is cut into chunks that
// compress in parallel and join into one valid LZMA2 stream. The first chunk
// starts with a dictionary reset. A primed chunk (Prime > 0) is encoded with
// the Prime bytes before it as its encoder's preset dictionary: it starts
// with a state reset only, and reaches back into what the decoder has just
// written. Without priming, every chunk resets the dictionary.
struct Lzma2Plan {
    int Preset = 5;
    // The dictionary the header announces (rounded up); it covers Prime +
    // ChunkSize where the level's dictionary allows.
    std::uint32_t Dictionary = 1 << 23;
    // The encoders' own where it is smaller (0: Dictionary). Decoders that
    // split a stream at its dictionary resets take a part only up to a few
    // times the announced dictionary.
    std::uint32_t EncoderDictionary = 0;
    std::size_t ChunkSize = 8 << 20;
    std::size_t Prime = 0; // never more than Dictionary
    unsigned Workers = 1;
    // Every this many chunks, one starts with a dictionary reset instead of a
    // prime, so that a decoder can start there too (0: only the first).
    unsigned ResetEveryChunks = 0;
    // Where not 0, the writer measures on the entry's head what a reset
    // costs and makes the plan again for the span it chooses between these;
    // the dictionary announced already covers the parts of any of them.
    std::size_t ShortestResetSpan = 0;
    std::size_t LongestResetSpan = 0;
    // What the plan was made for, so that it can be made again.
    std::uint64_t EntrySize = UINT64_MAX;
    unsigned PlannedWorkers = 1;
    // Where the entry's start shows repeats from further back than the
    // chunks reach, it is written instead on one worker, in chunks of this
    // size with the whole dictionary, each primed with WholePrime bytes
    // (0: never).
    std::size_t WholeChunkSize = 0;
    std::size_t WholePrime = 0;
    // What the workers of a cut may hold together, so that the writer may
    // cut the entry again for the history its head shows it needs (0: not
    // again).
    std::uint64_t SplitMemory = 0;
};

// The plan for a switch level and an entry of the given size (UINT64_MAX
// when unknown), with as many workers as the budget's cores and memory
// allow: at least one, however small the budget.
Lzma2Plan PlanLzma2(int level, std::uint64_t entrySize, const EncoderBudget& budget);

// The plan made again for the reset span that suits the entry's head, read
// before its chunks are cut; the plan itself where it does not choose or
// the head is too short to tell.
Lzma2Plan PlanResetsForHead(const Lzma2Plan& plan, const std::uint8_t* head, std::size_t size);

// The plan made again once the entry's head has shown that its bytes need
// `history` bytes before them on average (ReachSample) and that its long
// repeats need encoders that reach back `reach`: the plan itself where it
// gives them; otherwise the quickest cut within the plan's SplitMemory that
// does, or the entry on one worker with the whole dictionary where none is
// quicker or the plan may not be cut again.
Lzma2Plan Lzma2CutForHistory(const Lzma2Plan& plan, std::uint64_t history, std::uint64_t reach);

// What the workers of a cut entry at levels 5-9 hold at most together:
// twice the encoder of one unbroken stream at the level's dictionary.
std::uint64_t Lzma2MemoryCeiling(int level, std::uint64_t entrySize);

// What one worker of the plan holds: its encoder, and the chunks and primes
// it has in flight.
std::uint64_t Lzma2WorkerMemory(const Lzma2Plan& plan);

// The coder property byte that announces a dictionary of at least this size.
std::uint8_t Lzma2DictionaryProperty(std::uint32_t dictionary);

PackedStream WriteLzma2(ByteSource& content, OutputFile& out, const Lzma2Plan& plan);

// An entry written with its chunks decoded as they go out, on threads that
// would otherwise wait (Lzma2ChunkDecoders): the folder announces Property.
struct Lzma2Written {
    PackedStream Packed;
    std::uint8_t Property = 0;
    Lzma2Decoded Decoded;
};
Lzma2Written WriteLzma2Decoding(ByteSource& content, OutputFile& out, const Lzma2Plan& plan,
                                const EncoderBudget& budget);

// Whether the entry's chunks are decoded while they are written rather than
// by the check after the archive is written. Our own encoders of levels 1-3
// run fast enough that the check after them left the cores idle for a sixth
// of the run. At liblzma's levels it is a smaller share of a longer run, and
// the decoders beside the encoders hold a few percent more memory; there the
// check decodes in pieces after the archive is written.
bool DecodesLzma2WhileWritten(const Lzma2Plan& plan);

// How many threads decode the chunks while they are written: as many as the
// plan's workers, as far as the memory the encoders leave allows, at least one.
unsigned ChunkDecodingThreads(const Lzma2Plan& plan, const EncoderBudget& budget);

// True when a sample of the chunk shows it will not get smaller.
bool LooksIncompressible(const std::uint8_t* data, std::size_t size);
