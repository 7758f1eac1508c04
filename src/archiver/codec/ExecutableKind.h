#pragma once

#include <cstddef>
#include <cstdint>

// The branch filter that suits a file's machine code, told from the headers
// of ELF, PE and Mach-O files alone, never from the file's name.
enum class BranchFilter { None, X86, Arm64 };

// The filter for a file that begins with these bytes (its first few KiB are
// enough: a PE header that lies further in is not looked for).
BranchFilter BranchFilterFor(const std::uint8_t* head, std::size_t size);
