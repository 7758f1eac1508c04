/*
 * Picks a branch filter by recognising an executable's header and reading its processor field. The
 * leading bytes choose one format's check, and that check's answer is final: a file that starts
 * like one format but fails its tests gets no filter and is not tried as another. Each check
 * compares the size before it reads further in, so short or damaged input ends in None. Numbers
 * are put together byte by byte, which works at any alignment and on any host.
 */
#include "ExecutableKind.h"

namespace {

std::uint32_t Little16(const std::uint8_t* at) {
    return at[0] | (std::uint32_t{at[1]} << 8);
}

std::uint32_t Big16(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 8) | at[1];
}

std::uint32_t Little32(const std::uint8_t* at) {
    return Little16(at) | (Little16(at + 2) << 16);
}

std::uint32_t Big32(const std::uint8_t* at) {
    return (Big16(at) << 16) | Big16(at + 2);
}

// Reads bytes 4 to 6 before comparing the header size, relying on the caller having seen at least
// 16 bytes.
BranchFilter ForElf(const std::uint8_t* head, std::size_t size) {
    constexpr std::size_t MachineOffset = 18;
    const std::uint8_t elfClass = head[4];
    const std::uint8_t byteOrder = head[5];
    // A class other than 1 or 2 gives 0, which the next test turns into None.
    const std::size_t headerSize = elfClass == 1 ? 52 : elfClass == 2 ? 64 : 0;
    if (headerSize == 0 || size < headerSize || (byteOrder != 1 && byteOrder != 2) ||
        head[6] != 1) {
        return BranchFilter::None;
    }
    const std::uint32_t machine =
        byteOrder == 1 ? Little16(head + MachineOffset) : Big16(head + MachineOffset);
    constexpr std::uint32_t I386 = 3, X86_64 = 62, Aarch64 = 183;
    if (machine == I386 || machine == X86_64) {
        return BranchFilter::X86;
    }
    return machine == Aarch64 ? BranchFilter::Arm64 : BranchFilter::None;
}

BranchFilter ForPe(const std::uint8_t* head, std::size_t size) {
    constexpr std::size_t NewHeaderPointer = 0x3C;
    constexpr std::size_t CoffHeaderSize = 20;
    // An image has an optional header, which starts with its magic; a
    // bare COFF header (an object file) is not a program.
    constexpr std::size_t MagicSize = 2;
    if (size < NewHeaderPointer + 4) {
        return BranchFilter::None;
    }
    const std::uint32_t peOffset = Little32(head + NewHeaderPointer);
    // The order matters: once peOffset is known not to exceed size, the subtraction cannot wrap. A
    // header at 128 needs 128 + 4 + 20 + 2 = 154 bytes.
    if (peOffset < NewHeaderPointer + 4 || peOffset > size ||
        size - peOffset < 4 + CoffHeaderSize + MagicSize) {
        return BranchFilter::None;
    }
    const std::uint8_t* pe = head + peOffset;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) {
        return BranchFilter::None;
    }
    // The COFF header follows the 4-byte signature, so this is its field at offset 16, while the
    // magic comes after the whole header, at offset 24.
    const std::uint32_t optionalSize = Little16(pe + 20);
    const std::uint32_t magic = Little16(pe + 4 + CoffHeaderSize);
    if (optionalSize < MagicSize || (magic != 0x010B && magic != 0x020B)) {
        return BranchFilter::None;
    }
    const std::uint32_t machine = Little16(pe + 4);
    constexpr std::uint32_t I386 = 0x014C, Amd64 = 0x8664, Arm64 = 0xAA64;
    if (machine == I386 || machine == Amd64) {
        return BranchFilter::X86;
    }
    return machine == Arm64 ? BranchFilter::Arm64 : BranchFilter::None;
}

// The last format tried, so any file that is neither ELF nor MZ ends up here, even an empty one;
// the size test has to come first.
BranchFilter ForMachO(const std::uint8_t* head, std::size_t size) {
    // The magic is stored in the file's own byte order: FEEDFACE (32-bit) or
    // FEEDFACF (64-bit); the CPU type follows it.
    constexpr std::size_t HeaderSize = 28;
    if (size < HeaderSize) {
        return BranchFilter::None;
    }
    const std::uint32_t little = Little32(head);
    const std::uint32_t big = Big32(head);
    std::uint32_t cpu = 0;
    // Whichever reading matches the magic also tells the byte order of the CPU field.
    if (little == 0xFEEDFACE || little == 0xFEEDFACF) {
        cpu = Little32(head + 4);
    } else if (big == 0xFEEDFACE || big == 0xFEEDFACF) {
        cpu = Big32(head + 4);
    } else {
        return BranchFilter::None;
    }
    constexpr std::uint32_t Abi64 = 0x01000000, X86 = 7, Arm = 12;
    if (cpu == X86 || cpu == (X86 | Abi64)) {
        return BranchFilter::X86;
    }
    // 32-bit Arm, without the Abi64 bit, gets no filter.
    return cpu == (Arm | Abi64) ? BranchFilter::Arm64 : BranchFilter::None;
}

} // namespace

BranchFilter BranchFilterFor(const std::uint8_t* head, std::size_t size) {
    if (size >= 16 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
        return ForElf(head, size);
    }
    if (size >= 2 && head[0] == 'M' && head[1] == 'Z') {
        return ForPe(head, size);
    }
    // Needs no test here, as ForMachO checks both size and magic itself.
    return ForMachO(head, size);
}
