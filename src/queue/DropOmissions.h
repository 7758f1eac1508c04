#pragma once

#include "LeftOutEntry.h"
#include "UnreadableFolder.h"

#include <vector>

// What drops brought that is not in the queue, kept until the next
// completion box names it.
struct DropOmissions {
    std::vector<UnreadableFolder> Unreadable;
    std::vector<LeftOutEntry> LeftOut;

    bool Empty() const { return Unreadable.empty() && LeftOut.empty(); }

    void Append(const DropOmissions& more) {
        Unreadable.insert(Unreadable.end(), more.Unreadable.begin(), more.Unreadable.end());
        LeftOut.insert(LeftOut.end(), more.LeftOut.begin(), more.LeftOut.end());
    }
};
