#include "LargeTables.h"

#include "LargePages.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>

namespace {

constexpr std::size_t TwoMiB = std::size_t{2} << 20;

TEST(LargePages, SpanIsWholePagesOrNone) {
    struct Case {
        std::size_t Bytes;
        std::size_t PageSize;
        std::size_t Span;
    };
    const Case cases[] = {
        {TwoMiB, 0, 0},                   // no large pages on this system
        {TwoMiB - 1, TwoMiB, 0},          // smaller than one page: not worth one
        {TwoMiB, TwoMiB, TwoMiB},         // exactly one
        {TwoMiB + 1, TwoMiB, 2 * TwoMiB}, // a byte over takes a whole page more
        {3 * TwoMiB - 1, TwoMiB, 3 * TwoMiB},
        {std::size_t(-1), TwoMiB, 0}, // rounding up would wrap
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LargePageSpan(c.Bytes, c.PageSize), c.Span)
            << c.Bytes << " bytes on pages of " << c.PageSize;
    }
}

// AdjustTokenPrivileges succeeds for a token that lacks the privilege; only
// the last error says that nothing was turned on.
TEST(LargePages, PrivilegeCountsOnlyWhenEveryOneWasAssigned) {
    EXPECT_TRUE(PrivilegeTookEffect(TRUE, ERROR_SUCCESS));
    EXPECT_FALSE(PrivilegeTookEffect(TRUE, ERROR_NOT_ALL_ASSIGNED));
    EXPECT_FALSE(PrivilegeTookEffect(FALSE, ERROR_SUCCESS));
    EXPECT_FALSE(PrivilegeTookEffect(FALSE, ERROR_ACCESS_DENIED));
}

// Whatever pages back them, tables of every size hold every byte written
// to them, apart from each other, and go back to where they came from.
TEST(LargeTables, TablesOfEverySizeHoldTheirBytes) {
    const std::size_t sizes[] = {1, 4095, TwoMiB - 1, TwoMiB, TwoMiB + 1, 32 * TwoMiB};
    std::uint8_t* tables[std::size(sizes)] = {};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        tables[i] = static_cast<std::uint8_t*>(AllocateLargeTable(sizes[i]));
        ASSERT_NE(tables[i], nullptr) << sizes[i];
        std::memset(tables[i], static_cast<int>(i + 1), sizes[i]);
    }
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        EXPECT_EQ(tables[i][0], i + 1) << sizes[i];
        EXPECT_EQ(tables[i][sizes[i] / 2], i + 1) << sizes[i];
        EXPECT_EQ(tables[i][sizes[i] - 1], i + 1) << sizes[i];
        FreeLargeTable(tables[i]);
    }
    FreeLargeTable(nullptr);
}

} // namespace
