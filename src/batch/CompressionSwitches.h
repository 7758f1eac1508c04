#pragma once

#include <string>

// The archiver's switches for one batch, each with the spaces that separate
// it in a command line: " -mx5 ", "-m0=LZMA2 ", "-t7z ". A switch may be
// empty.
struct CompressionSwitches {
    std::string Level;
    std::string Method;
    std::string Type;
};

// Turns the selected indices of the archive-type, level and method choices
// into switches. An index outside its table gives an empty switch; zip
// archives get no method switch.
CompressionSwitches SwitchesFromSelections(int archiveType, int level, int method);
