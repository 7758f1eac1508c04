/*
 * Makes byte strings that resemble the start or the code of an executable. The header builders
 * begin with zeros and set a few identifying fields at fixed offsets, shifting multi-byte values
 * out so that the host's byte order doesn't matter. The code builders overwrite part of what Noise
 * returns for the seed with branch opcodes.
 */
#include "ExecutableFixtures.h"

#include "ArchiverSupport.h"
#include "ScratchFolder.h"

#include <algorithm>
#include <cstring>

std::string ElfHeader(int elfClass, int byteOrder, std::uint16_t machine) {
    std::string header(elfClass == 2 ? 64 : 52, '\0');
    // The literal is split because \x would take the E as a further hex digit.
    header.replace(0, 4,
                   "\x7F"
                   "ELF");
    header[4] = static_cast<char>(elfClass);
    header[5] = static_cast<char>(byteOrder);
    header[6] = 1;
    header[16] = 2; // an executable
    const bool little = byteOrder == 1;
    header[18] = static_cast<char>(little ? machine & 0xFF : machine >> 8);
    header[19] = static_cast<char>(little ? machine >> 8 : machine & 0xFF);
    return header;
}

// size must be at least 0x40, as the pointer at 0x3C is written unchecked; later fields that don't
// fit are left out, which gives truncated headers.
std::string PeHeader(std::uint32_t peOffset, std::uint16_t machine, std::size_t size,
                     std::uint16_t optionalMagic) {
    std::string header(size, '\0');
    header.replace(0, 2, "MZ");
    for (int b = 0; b < 4; ++b) {
        header[0x3C + b] = static_cast<char>(peOffset >> (8 * b));
    }
    const auto put16 = [&header, size](std::size_t at, std::uint16_t value) {
        if (at + 2 <= size) {
            header[at] = static_cast<char>(value & 0xFF);
            header[at + 1] = static_cast<char>(value >> 8);
        }
    };
    if (peOffset + 4 <= size) {
        // The explicit length keeps the two NULs; without it two bytes would replace four and
        // shift the rest.
        header.replace(peOffset, 4, std::string("PE\0\0", 4));
    }
    put16(peOffset + 4, machine);
    if (optionalMagic != 0) {
        put16(peOffset + 20, 0xF0); // the optional header's size
        put16(peOffset + 24, optionalMagic);
    }
    return header;
}

std::string MachOHeader(std::uint32_t magic, std::uint32_t cpu, bool little) {
    std::string header(32, '\0');
    for (int b = 0; b < 4; ++b) {
        // Little-endian shifts run 0, 8, 16, 24 and big-endian 24, 16, 8, 0.
        const int shift = little ? 8 * b : 24 - 8 * b;
        header[b] = static_cast<char>(magic >> shift);
        header[4 + b] = static_cast<char>(cpu >> shift);
    }
    return header;
}

std::string X86LikeCode(std::size_t size, unsigned seed) {
    std::string bytes = Noise(size, seed);
    for (std::size_t i = 0; i < size; ++i) {
        // The noise byte picks its own replacement: 8 becomes E8, 12 E9, 9 00 and 13 FF, while 10
        // stays.
        const auto roll = static_cast<unsigned char>(bytes[i]);
        if (roll % 4 == 0) {
            bytes[i] = static_cast<char>(roll % 8 == 0 ? 0xE8 : 0xE9);
        } else if (roll % 4 == 1) {
            bytes[i] = static_cast<char>(roll % 8 == 1 ? 0x00 : 0xFF);
        }
    }
    return bytes;
}

std::string Arm64LikeWords(std::size_t words, unsigned seed) {
    const std::string noise = Noise(words * 4, seed);
    std::string code;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint32_t word = 0;
        std::memcpy(&word, noise.data() + 4 * i, 4);
        switch (word % 3) {
        case 0:
            // Keeps the low 26 bits, BL's offset, as noise.
            word = 0x94000000u | (word & 0x03FFFFFF);
            break;
        case 1:
            word = (word & 0x6FFFFFFF) | 0x90000000u;
            break;
        default:
            break;
        }
        for (int b = 0; b < 4; ++b) {
            code.push_back(static_cast<char>(word >> (8 * b)));
        }
    }
    return code;
}

std::string FileHead(const std::string& path, std::size_t size) {
    std::string content = ReadFile(path);
    // Without the minimum, resize would pad a shorter file with NULs.
    content.resize(std::min(content.size(), size));
    return content;
}
