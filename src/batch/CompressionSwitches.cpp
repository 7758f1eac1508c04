/*
 * Maps the indices of the window's choices to switch texts by position in fixed tables, so the
 * order of each table must match the order of its choice.
 */
#include "CompressionSwitches.h"

#include <array>

namespace {

template <std::size_t N> std::string Pick(const std::array<const char*, N>& table, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= N) {
        return {};
    }
    return table[static_cast<std::size_t>(index)];
}

// The leading space parts the level from the quoted archive name before it.
constexpr std::array<const char*, 5> LevelSwitches = {" -mx0 ", " -mx1 ", " -mx5 ", " -mx7 ",
                                                      " -mx9 "};
constexpr std::array<const char*, 4> MethodSwitches = {"-m0=LZMA ", "-m0=LZMA2 ", "-m0=PPMd ",
                                                       "-m0=BZip2 "};
constexpr std::array<const char*, 2> TypeSwitches = {"-t7z ", "-tzip "};
// Must stay the index of "-t7z " in TypeSwitches.
constexpr int SevenZipType = 0;

} // namespace

CompressionSwitches SwitchesFromSelections(int archiveType, int level, int method) {
    CompressionSwitches switches;
    switches.Level = Pick(LevelSwitches, level);
    // Selections 0, 2, 1 give " -mx5 ", "-m0=LZMA2 " and "-t7z "; with type 1 the method stays
    // empty.
    if (archiveType == SevenZipType) {
        switches.Method = Pick(MethodSwitches, method);
    }
    switches.Type = Pick(TypeSwitches, archiveType);
    return switches;
}
