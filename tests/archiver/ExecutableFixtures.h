#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Executables' headers built field by field, and code that the branch
// filters have much to convert in, for the tests of the filters.

// An ELF header of the class (1: 32-bit, 2: 64-bit), byte order (1: little,
// 2: big) and machine given.
std::string ElfHeader(int elfClass, int byteOrder, std::uint16_t machine);

// "MZ", a pointer at 0x3C to a PE signature, the machine that follows it,
// and the optional header's magic (0x10B, 0x20B; 0: no optional header).
std::string PeHeader(std::uint32_t peOffset, std::uint16_t machine, std::size_t size,
                     std::uint16_t optionalMagic = 0x20B);

// A Mach-O header: its magic and CPU type in the file's byte order.
std::string MachOHeader(std::uint32_t magic, std::uint32_t cpu, bool little);

// Bytes where many E8/E9 opcodes sit at every distance from one another,
// with near and far displacements.
std::string X86LikeCode(std::size_t size, unsigned seed);

// Words of which many are BL and ADRP instructions, ADRP at every page
// distance the filter takes and beyond.
std::string Arm64LikeWords(std::size_t words, unsigned seed);

// The first bytes of a file, at most size.
std::string FileHead(const std::string& path, std::size_t size);
