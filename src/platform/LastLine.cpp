/*
 * Builds the current line apart from the last finished one, so that a line split between two Feed
 * calls is joined.
 */
#include "LastLine.h"

void LastLine::Feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            if (!Current.empty()) {
                Last.swap(Current);
                Current.clear();
            }
        } else if (c != '\r' && Current.size() < AtMost) {
            Current += c;
        }
    }
}

std::string LastLine::Text() const {
    // An unfinished line counts as the last.
    return Current.empty() ? Last : Current;
}
