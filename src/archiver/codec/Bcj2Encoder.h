#pragma once

#include "Bcj2Decoder.h"
#include "Bytes.h"

#include <cstddef>
#include <cstdint>

// The encoding side of the four-stream x86 converter (Bcj2Decoder.h): a
// call or jump whose target lies inside the file is taken out of the code,
// its address made absolute and written big-endian to the call or jump
// stream; every candidate opcode gets a decision, converted or not. The
// code comes front to back in blocks, the main stream's bytes are appended
// to the caller's buffer and the other three are kept here; they are small
// beside the code.
class Bcj2Encoder {
public:
    // Targets below fileSize are converted; an unknown size converts those
    // within a reach that code of any size rarely leaves.
    explicit Bcj2Encoder(std::uint64_t fileSize);

    // Splits the next bytes of code and returns how many of them were taken.
    // The others (fewer than 5: an instruction that may continue) must come
    // again at the front of the next call, or be given to Finish.
    std::size_t Convert(const std::uint8_t* data, std::size_t size, Bytes& main);
    // The last bytes, which no address follows, and the end of the decisions.
    void Finish(const std::uint8_t* data, std::size_t size, Bytes& main);

    const Bytes& Calls() const { return CallStream; }
    const Bytes& Jumps() const { return JumpStream; }
    const Bytes& Decisions() const { return DecisionStream; }

private:
    void EncodeDecision(std::size_t context, unsigned bit);
    void ShiftLow();

    std::uint64_t TargetLimit;
    std::uint64_t At = 0; // of data[0] in the code
    std::uint8_t Previous = 0;
    Bytes CallStream;
    Bytes JumpStream;
    Bytes DecisionStream;
    std::uint16_t Probabilities[Bcj2::Contexts];
    std::uint64_t Low = 0;
    std::uint32_t Range = 0xFFFFFFFFu;
    std::uint8_t Cache = 0;
    std::uint64_t CacheSize = 1;
};
