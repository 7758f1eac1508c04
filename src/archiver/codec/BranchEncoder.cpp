/*
 * Rewrites relative branch targets as absolute ones in place, for x86 calls and jumps and for
 * ARM64 BL and ADRP. Convert picks the method by Filter and moves At on by the bytes that are
 * final, as each target is computed from the stream position. The x86 path also carries OpcodeMask
 * and LastOpcode from call to call, since earlier opcodes decide whether a later one is converted.
 */
#include "BranchEncoder.h"

namespace {

std::uint32_t ReadLittle32(const std::uint8_t* at) {
    return at[0] | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
           (std::uint32_t{at[3]} << 24);
}

void WriteLittle32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A call or jump's 32-bit displacement is converted only where its high
// byte says it stays near: all zeros or all ones.
bool IsNearHighByte(std::uint8_t byte) {
    return byte == 0x00 || byte == 0xFF;
}

} // namespace

std::size_t BranchEncoder::Convert(std::uint8_t* data, std::size_t size) {
    std::size_t done = size;
    switch (Filter) {
    case BranchFilter::None:
        break;
    case BranchFilter::X86:
        done = ConvertX86(data, size);
        break;
    case BranchFilter::Arm64:
        done = ConvertArm64(data, size);
        break;
    }
    At += done;
    return done;
}

std::size_t BranchEncoder::ConvertX86(std::uint8_t* data, std::size_t size) {
    constexpr std::size_t InstructionSize = 5;
    // By the mask of recent opcode-like bytes: whether a conversion may
    // happen, and which byte of the converted address to test again.
    static constexpr bool Allowed[8] = {true, true, true, false, true, false, false, false};
    static constexpr unsigned ByteToTest[8] = {0, 1, 2, 2, 3, 3, 3, 3};
    // Without this, size - InstructionSize below would wrap to a huge value.
    if (size < InstructionSize) {
        return 0;
    }
    std::size_t at = 0;
    while (at <= size - InstructionSize) {
        const std::uint8_t opcode = data[at];
        if (opcode != 0xE8 && opcode != 0xE9) {
            ++at;
            continue;
        }
        const std::uint64_t here = At + at;
        const std::uint64_t gap = SeenOpcode ? here - LastOpcode : InstructionSize + 1;
        SeenOpcode = true;
        LastOpcode = here;
        if (gap > InstructionSize) {
            OpcodeMask = 0;
        } else {
            // One shift for each byte since the last opcode. 0x77 drops bit 3, which would
            // otherwise move in among the high-byte marks that start at bit 4.
            for (std::uint64_t i = 0; i < gap; ++i) {
                OpcodeMask = (OpcodeMask & 0x77) << 1;
            }
        }
        const std::uint8_t high = data[at + 4];
        // An unconverted opcode with a near high byte leaves 0x11; two bytes on that has become
        // 0x44, and the new opcode is refused as not below 0x20.
        if (IsNearHighByte(high) && Allowed[(OpcodeMask >> 1) & 7] && OpcodeMask < 0x20) {
            std::uint32_t source = ReadLittle32(data + at + 1);
            std::uint32_t target = 0;
            for (;;) {
                target = source + static_cast<std::uint32_t>(here + InstructionSize);
                if (OpcodeMask == 0) {
                    break;
                }
                // A nonzero mask has one of bits 1 to 3 set here, so index is at least 1 and the
                // shift below at most 24.
                const unsigned index = ByteToTest[(OpcodeMask >> 1) & 7];
                if (!IsNearHighByte(static_cast<std::uint8_t>(target >> (24 - index * 8)))) {
                    break;
                }
                // The tested byte came out as 00 or FF again: it and the bits below it are
                // inverted and the position is added once more. For index 1 that is the low 24
                // bits.
                source = target ^ ((std::uint32_t{1} << (32 - index * 8)) - 1);
            }
            // Keeps 25 bits and spreads bit 24 upwards, so the high byte written is again 00 or
            // FF: 0x01234567 becomes 0xFF234567.
            target &= 0x01FFFFFF;
            target |= 0u - (target & 0x01000000);
            WriteLittle32(data + at + 1, target);
            at += InstructionSize;
            OpcodeMask = 0;
        } else {
            // Moves one byte, not five, because the bytes that follow may hold an opcode of their
            // own.
            ++at;
            OpcodeMask |= 1;
            if (IsNearHighByte(high)) {
                OpcodeMask |= 0x10;
            }
        }
    }
    return at;
}

std::size_t BranchEncoder::ConvertArm64(std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    for (; at + 4 <= size; at += 4) {
        const auto pc = static_cast<std::uint32_t>(At + at);
        std::uint32_t instruction = ReadLittle32(data + at);
        // At pc 0x100, 0x94000002 becomes 0x94000042: the word offset 2 plus 0x40. The sum wraps
        // within 26 bits.
        if ((instruction >> 26) == 0x25) {
            // BL: a 26-bit offset in words.
            instruction = 0x94000000 | ((instruction + (pc >> 2)) & 0x03FFFFFF);
            WriteLittle32(data + at, instruction);
        } else if ((instruction & 0x9F000000) == 0x90000000) {
            // ADRP: a 21-bit offset in pages, converted only within +-512 MiB
            // so that other bit patterns are left alone.
            const std::uint32_t page =
                ((instruction >> 29) & 3) | ((instruction >> 3) & 0x001FFFFC);
            if (((page + 0x00020000) & 0x001C0000) != 0) {
                continue;
            }
            const std::uint32_t target = page + (pc >> 12);
            instruction &= 0x9000001F;
            instruction |= (target & 3) << 29;
            instruction |= (target & 0x0003FFFC) << 3;
            // Copies bit 17 of the target into the three bits above it, so the stored page number
            // is sign-extended from 18 bits.
            instruction |= (0u - (target & 0x00020000)) & 0x00E00000;
            WriteLittle32(data + at, instruction);
        }
    }
    return at;
}
