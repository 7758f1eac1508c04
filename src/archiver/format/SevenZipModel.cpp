/*
 * Finds a folder's final output as the first out stream no bind pair names, falling back to 0 when
 * there is none.
 */
#include "SevenZipModel.h"

#include <algorithm>

std::uint64_t SevenZipFolder::MainOutStream() const {
    for (std::uint64_t out = 0; out < UnpackSizes.size(); ++out) {
        if (std::none_of(BindPairs.begin(), BindPairs.end(),
                         [out](const SevenZipBindPair& pair) { return pair.OutIndex == out; })) {
            return out;
        }
    }
    return 0;
}
