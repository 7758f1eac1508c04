/*
 * Runs a file through the BCJ2 encoder and gives out the main stream as a byte source. When Main
 * is used up, Read appends a new block to what Pending still holds and converts it; the empty read
 * at the input's end hands the rest to Finish.
 */
#include "Bcj2SplitSource.h"

#include "Crc32.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t ReadBlock = 1 << 20;

} // namespace

Bcj2SplitSource::Bcj2SplitSource(ByteSource& input, std::uint64_t fileSize)
    : Input(input), Encoder(fileSize) {
    Pending.reserve(ReadBlock + 8);
    Main.reserve(ReadBlock + 8);
}

std::size_t Bcj2SplitSource::Read(char* buffer, std::size_t size) {
    // A short read can end inside an instruction and add nothing to Main, so this goes on until
    // there are bytes to give or the input ends.
    while (MainAt == Main.size() && !Ended) {
        Main.clear();
        MainAt = 0;
        const std::size_t held = Pending.size();
        Pending.resize(held + ReadBlock);
        const std::size_t got =
            Input.ReadFully(reinterpret_cast<char*>(Pending.data() + held), ReadBlock);
        Pending.resize(held + got);
        // The held bytes were summed when they were read, so the sum starts after them.
        ReadCrc = UpdateCrc32(ReadCrc, Pending.data() + held, got);
        ReadSize += got;
        if (got == 0) {
            Encoder.Finish(Pending.data(), Pending.size(), Main);
            Pending.clear();
            Ended = true;
            break;
        }
        const std::size_t taken = Encoder.Convert(Pending.data(), Pending.size(), Main);
        Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    const std::size_t count = std::min(size, Main.size() - MainAt);
    std::memcpy(buffer, Main.data() + MainAt, count);
    MainAt += count;
    return count;
}
