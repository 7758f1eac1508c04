#include "Crc32.h"

#include <array>
#include <libdeflate.h>

namespace {

// The CRC's polynomial with its bits reversed: bit 31 stands for x^0.
constexpr std::uint32_t Polynomial = 0xedb88320u;
constexpr std::uint32_t One = 1u << 31;

// The product of two polynomials modulo the CRC's, in that reversed form.
std::uint32_t MultiplyModulo(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = One; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) {
            product ^= b;
        }
        b = (b & 1u) != 0 ? (b >> 1) ^ Polynomial : b >> 1;
    }
    return product;
}

// x to the power 2^k modulo the polynomial, for k up to 66: enough for a
// shift by 8 bits times any 64-bit size.
const std::array<std::uint32_t, 67>& PowersOfX() {
    static const std::array<std::uint32_t, 67> powers = [] {
        std::array<std::uint32_t, 67> table{};
        table[0] = One >> 1; // x^1
        for (std::size_t k = 1; k < table.size(); ++k) {
            table[k] = MultiplyModulo(table[k - 1], table[k - 1]);
        }
        return table;
    }();
    return powers;
}

} // namespace

std::uint32_t UpdateCrc32(std::uint32_t crc, const void* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}

// Appending n bytes multiplies the first CRC by x^(8n); the second piece's
// own CRC then adds in, the pre- and post-inversions cancelling out.
std::uint32_t CombineCrc32(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize) {
    const auto& powers = PowersOfX();
    std::uint32_t shifted = first;
    for (std::size_t k = 0; secondSize != 0; ++k, secondSize >>= 1) {
        if ((secondSize & 1u) != 0) {
            shifted = MultiplyModulo(shifted, powers[k + 3]);
        }
    }
    return shifted ^ second;
}
