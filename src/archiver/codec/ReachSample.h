#pragma once

#include <cstddef>
#include <cstdint>

// How much history an entry's bytes need before them to compress within a
// small loss of one unbroken stream. A piece from the end of the entry's
// head is compressed by the level's own coder twice, after a history and
// after twice that; what the second doubling gains is taken to repeat with
// every doubling up to what one stream has there. Quicker coders are no
// guide: on tables and sources they find almost none of the far matches the
// level's binary tree finds.
//
// Histories are averages over a piece: what lies before it and half of it.
// The answer is at most the history one stream has at the piece; 0 where
// the head is too short to tell. The two compressions run at once where
// `threads` allows.
std::size_t NeededHistory(const std::uint8_t* head, std::size_t size, int preset, unsigned threads);

constexpr unsigned ReachLossPerMille = 5;

// The same from the piece's compressed size after the shorter and the
// longer history, and the history one stream has there.
std::size_t NeededHistoryOf(std::size_t shorter, std::size_t shorterSize, std::size_t longer,
                            std::size_t longerSize, std::size_t whole);
