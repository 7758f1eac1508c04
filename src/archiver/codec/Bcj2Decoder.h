#pragma once

#include "ByteSource.h"
#include "StreamDecoders.h"

#include <cstdint>
#include <string>
#include <vector>

// x86 code carried in four streams: the code itself with the addresses of
// the calls (E8) and jumps (E9, 0F 80-8F) that were converted taken out of
// it; those addresses, made absolute, big-endian, in a call stream and a
// jump stream; and one range-coded decision for each byte that could start
// such an instruction, saying whether it was converted. A decision is
// modelled by the byte before a call, and by one context for each kind of
// jump.
namespace Bcj2 {

constexpr std::size_t Contexts = 258;
constexpr std::size_t JumpContext = 256;
constexpr std::size_t ConditionalJumpContext = 257;

// Whether `byte`, after `previous`, is an opcode whose address may have
// been converted.
inline bool IsCandidate(std::uint8_t previous, std::uint8_t byte) {
    return (byte & 0xFE) == 0xE8 || (previous == 0x0F && (byte & 0xF0) == 0x80);
}

inline std::size_t ContextOf(std::uint8_t previous, std::uint8_t opcode) {
    if (opcode == 0xE8) {
        return previous;
    }
    return opcode == 0xE9 ? JumpContext : ConditionalJumpContext;
}

} // namespace Bcj2

// Gives back the code from the main stream's bytes as they come, taking
// addresses and decisions from the other streams as it meets candidates.
// Whatever a stream lacks, or still holds once the main stream has ended,
// and any byte beyond the expected size, is damage: the run fails naming
// the archive.
class Bcj2Decoder {
public:
    Bcj2Decoder(ByteSource& calls, ByteSource& jumps, ByteSource& decisions,
                std::uint64_t expectedSize, const DecodedSink& sink, std::string archivePath);

    void Take(const std::uint8_t* main, std::size_t size);
    // After the main stream's last byte: checks that every stream is used up
    // and that the expected size was given.
    void Finish();

private:
    class Stream {
    public:
        explicit Stream(ByteSource& source) : Source(source) {}
        bool Next(std::uint8_t& byte);
        bool AtEnd();

    private:
        ByteSource& Source;
        std::vector<char> Block = std::vector<char>(1 << 16);
        std::size_t At = 0;
        std::size_t Filled = 0;
    };

    std::uint8_t NextByte(Stream& stream, const char* what);
    void StartDecisions();
    unsigned DecodeDecision(std::size_t context);
    void Emit(std::uint8_t byte);
    void Flush();

    Stream Calls;
    Stream Jumps;
    Stream Decisions;
    std::uint64_t ExpectedSize;
    const DecodedSink& Sink;
    std::string ArchivePath;
    std::vector<std::uint16_t> Probabilities;
    std::uint32_t Range = 0xFFFFFFFFu;
    std::uint32_t Code = 0;
    bool Started = false;
    std::uint8_t Previous = 0;
    std::uint64_t Given = 0; // bytes of code given back, those still in Out too
    std::vector<std::uint8_t> Out;
};
