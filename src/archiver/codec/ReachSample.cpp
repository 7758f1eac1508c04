#include "ReachSample.h"

#include <algorithm>
#include <cmath>
#include <lzma.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t LargestPiece = 512 << 10;
constexpr std::size_t SmallestPiece = 64 << 10;
// The longer history; a binary tree pays about as much to take in a byte of
// history as to compress it, so the look stays well under a second.
constexpr std::size_t LongestHistory = 4 << 20;

// The piece compressed with `history` bytes before it; 0 where liblzma fails.
std::size_t CompressedAfter(const std::uint8_t* piece, std::size_t size, std::size_t history,
                            int preset) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, static_cast<std::uint32_t>(preset));
    options.dict_size =
        static_cast<std::uint32_t>(std::max<std::size_t>(history + size, LZMA_DICT_SIZE_MIN));
    if (history > 0) {
        options.preset_dict = piece - history;
        options.preset_dict_size = static_cast<std::uint32_t>(history);
    }
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<std::uint8_t> out(size + size / 16 + 1024);
    std::size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, piece, size, out.data(), &written, out.size()) !=
        LZMA_OK) {
        return 0;
    }
    return written;
}

} // namespace

std::size_t NeededHistoryOf(std::size_t shorter, std::size_t shorterSize, std::size_t longer,
                            std::size_t longerSize, std::size_t whole) {
    if (longerSize == 0 || longer <= shorter || whole <= longer) {
        return std::min(shorter, whole);
    }
    const double gained = static_cast<double>(shorterSize) / static_cast<double>(longerSize) - 1;
    const double perDoubling =
        gained / std::log2(static_cast<double>(longer) / static_cast<double>(shorter));
    const double allowed = static_cast<double>(ReachLossPerMille) / 1000;
    if (perDoubling <= 0) {
        return shorter;
    }
    // The history whose doublings up to the whole lose no more than allowed.
    const double needed = static_cast<double>(whole) / std::exp2(allowed / perDoubling);
    return static_cast<std::size_t>(std::clamp(needed, 0.0, static_cast<double>(whole)));
}

std::size_t NeededHistory(const std::uint8_t* head, std::size_t size, int preset,
                          unsigned threads) {
    // A small entry pays for the look at most about a tenth of its own time.
    const std::size_t piece = std::min(LargestPiece, size / 32);
    if (piece < SmallestPiece) {
        return 0;
    }
    const std::size_t before = size - piece;
    const std::size_t longer = std::min({LongestHistory, before / 2, size / 12});
    const std::size_t shorter = longer / 2;
    const std::uint8_t* at = head + before;
    std::size_t longerSize = 0;
    std::size_t shorterSize = 0;
    std::thread helper;
    if (threads > 1) {
        // Without a second thread the look takes longer, and fails nothing:
        // the writer reports threads it cannot start itself.
        try {
            helper = std::thread([&] { longerSize = CompressedAfter(at, piece, longer, preset); });
        } catch (const std::system_error&) {
        }
    }
    if (!helper.joinable()) {
        longerSize = CompressedAfter(at, piece, longer, preset);
    }
    shorterSize = CompressedAfter(at, piece, shorter, preset);
    if (helper.joinable()) {
        helper.join();
    }
    if (shorterSize == 0 || longerSize == 0) {
        return 0;
    }
    return NeededHistoryOf(shorter + piece / 2, shorterSize, longer + piece / 2, longerSize,
                           before + piece / 2);
}
