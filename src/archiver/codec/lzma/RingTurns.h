#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Whose turn each block of a ring is, between one thread that fills blocks
// and one that reads them in the same order: a block is filled only once
// it has been read, and read only once it has been filled. Blocks are
// counted from the start; block n is the ring's n % size.
namespace Lzma {

class RingTurns {
public:
    explicit RingTurns(std::size_t blocks) : Blocks(blocks) {}

    // The next block to fill, once it is free; false once stopped.
    bool WaitToFill(std::uint64_t& block) {
        std::unique_lock<std::mutex> hold(Lock);
        Changed.wait(hold, [&] { return Stopping || FilledCount - ReadCount < Blocks; });
        block = FilledCount;
        return !Stopping;
    }

    void Filled() { Advance(FilledCount); }

    // The next block to read, once it is filled; false once stopped.
    bool WaitToRead(std::uint64_t& block) {
        std::unique_lock<std::mutex> hold(Lock);
        Changed.wait(hold, [&] { return Stopping || FilledCount > ReadCount; });
        block = ReadCount;
        return !Stopping;
    }

    void Read() { Advance(ReadCount); }

    void Stop() {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Stopping = true;
        }
        Changed.notify_all();
    }

private:
    void Advance(std::uint64_t& count) {
        {
            std::lock_guard<std::mutex> hold(Lock);
            ++count;
        }
        Changed.notify_all();
    }

    std::size_t Blocks;
    std::mutex Lock;
    std::condition_variable Changed;
    std::uint64_t FilledCount = 0;
    std::uint64_t ReadCount = 0;
    bool Stopping = false;
};

} // namespace Lzma
