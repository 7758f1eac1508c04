/*
 * Checks that a queue renders as one path per line, the last included, and keeps duplicate paths.
 */
#include "queue/DroppedFiles.h"

#include <gtest/gtest.h>

namespace {

TEST(QueueRendering, EveryEntryEndsWithALineFeed) {
    wxArrayString queue;
    EXPECT_EQ(RenderQueue(queue), "");
    AppendToQueue(queue, wxArrayString(1, wxString("/a")));
    AppendToQueue(queue, wxArrayString(2, wxString("/b c")));
    EXPECT_EQ(RenderQueue(queue), "/a\n/b c\n/b c\n");
}

} // namespace
