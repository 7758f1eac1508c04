#include "LzmaPrices.h"

#include <cmath>

namespace Lzma {

const PriceTable& BitPrices() {
    static const PriceTable table = [] {
        PriceTable built{};
        constexpr int steps = 1 << PriceTableBits;
        for (int step = 0; step < steps; ++step) {
            // The middle of the step, so that neither end costs nothing or everything.
            const double chance = (step + 0.5) / steps;
            built.OfZero[step] =
                static_cast<std::uint32_t>(std::lround(-std::log2(chance) * OneBitPrice));
        }
        return built;
    }();
    return table;
}

} // namespace Lzma
