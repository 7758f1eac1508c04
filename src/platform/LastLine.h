#pragma once

#include <cstddef>
#include <string>

// Keeps the last non-empty line of a stream of bytes, fed in pieces of any
// size, in bounded memory: a line longer than the bound keeps its start.
class LastLine {
public:
    explicit LastLine(std::size_t atMost) : AtMost(atMost) {}
    void Feed(const char* bytes, std::size_t count);
    std::string Text() const;

private:
    std::size_t AtMost;
    std::string Current;
    std::string Last;
};
