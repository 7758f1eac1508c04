// The encoding runs on the caller's thread; every block of packed bytes it
// writes is also copied into a hand-over of at most MaxBlocks blocks, from
// which the decoding thread reads. The decoder may only decode as many
// symbols as have been encoded, and a symbol's last code bytes may come out
// only with later symbols; so the hand-over carries both, and the decoder
// waits for either. The encoder waits only while the hand-over is full and
// the decoder has symbols to decode, which then empties it: neither can
// wait for the other at once.

#include "PpmdStream.h"

#include "Crc32.h"
#include "Failure.h"
#include "PpmdCoder.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t ReadBlockSize = 1 << 16;
constexpr std::size_t MaxBlocks = 8;

class HandOver {
public:
    // From the encoding thread.
    void Put(const std::uint8_t* data, std::size_t size) {
        std::unique_lock<std::mutex> lock(Guard);
        Space.wait(lock,
                   [this] { return Blocks.size() < MaxBlocks || WaitingForSymbols || Stopped; });
        if (Stopped) {
            return;
        }
        Blocks.emplace_back(data, data + size);
        Changed.notify_one();
    }
    void AllowSymbols(std::uint64_t total) {
        const std::lock_guard<std::mutex> lock(Guard);
        SymbolsEncoded = total;
        Changed.notify_one();
    }
    void Close() {
        const std::lock_guard<std::mutex> lock(Guard);
        Closed = true;
        Changed.notify_one();
    }

    // From the decoding thread: packed bytes, 0 once closed and empty.
    std::size_t Take(std::uint8_t* buffer, std::size_t size) {
        std::unique_lock<std::mutex> lock(Guard);
        Changed.wait(lock, [this] { return !Blocks.empty() || Closed || Stopped; });
        if (Blocks.empty() || Stopped) {
            return 0;
        }
        std::vector<std::uint8_t>& front = Blocks.front();
        const std::size_t count = std::min(size, front.size() - FrontUsed);
        std::copy_n(front.data() + FrontUsed, count, buffer);
        FrontUsed += count;
        if (FrontUsed == front.size()) {
            Blocks.pop_front();
            FrontUsed = 0;
            Space.notify_one();
        }
        return count;
    }
    // How many symbols may be decoded in all: waits until more than
    // `decoded` are encoded, or returns the final count once closed.
    std::uint64_t SymbolsAfter(std::uint64_t decoded) {
        std::unique_lock<std::mutex> lock(Guard);
        WaitingForSymbols = true;
        Space.notify_one();
        Changed.wait(lock, [&] { return SymbolsEncoded > decoded || Closed || Stopped; });
        WaitingForSymbols = false;
        return SymbolsEncoded;
    }

    // Either side: the other must not wait any more.
    void Stop() {
        const std::lock_guard<std::mutex> lock(Guard);
        Stopped = true;
        Changed.notify_all();
        Space.notify_all();
    }

private:
    std::mutex Guard;
    std::condition_variable Changed; // for the decoder
    std::condition_variable Space;   // for the encoder
    std::deque<std::vector<std::uint8_t>> Blocks;
    std::size_t FrontUsed = 0;
    std::uint64_t SymbolsEncoded = 0;
    bool WaitingForSymbols = false;
    bool Closed = false;
    bool Stopped = false;
};

// The decoding thread and what it found; joined on every way out.
class ConcurrentDecoder {
public:
    ConcurrentDecoder(const PpmdSettings& settings, const std::string& archivePath)
        : Settings(settings), ArchivePath(archivePath) {
        try {
            Thread = std::thread([this] { Run(); });
        } catch (const std::system_error& error) {
            Fail(archivePath, std::string("cannot start a worker thread: ") + error.what(),
                 ExitOutOfMemory);
        }
    }
    ~ConcurrentDecoder() {
        Packed.Stop();
        if (Thread.joinable()) {
            Thread.join();
        }
    }
    ConcurrentDecoder(const ConcurrentDecoder&) = delete;
    ConcurrentDecoder& operator=(const ConcurrentDecoder&) = delete;

    HandOver& Input() { return Packed; }

    // After Close: waits for the decoder and rethrows what stopped it.
    void Finish(DecodedSum& decoded, std::uint32_t& packedCrc, std::uint64_t& packedRead) {
        if (Thread.joinable()) {
            Thread.join();
        }
        if (Failure) {
            try {
                std::rethrow_exception(Failure);
            } catch (const ArchiveError& failure) {
                // What the second thread found is the check's finding.
                FailTheCheck(ArchivePath, failure);
            }
        }
        decoded = Decoded;
        packedCrc = PackedCrc;
        packedRead = PackedRead;
    }

private:
    void Run() {
        try {
            Decode();
        } catch (...) {
            Failure = std::current_exception();
            Packed.Stop();
        }
    }

    void Decode() {
        PpmdModel model(Settings.Order, Settings.MemorySize);
        const PpmdByteInput::Refill refill = [this](std::uint8_t* buffer, std::size_t size) {
            const std::size_t got = Packed.Take(buffer, size);
            PackedCrc = UpdateCrc32(PackedCrc, buffer, got);
            PackedRead += got;
            return got;
        };
        PpmdByteInput input(refill);
        PpmdRangeDecoder coder(input);
        std::vector<std::uint8_t> block(ReadBlockSize);
        bool started = false;
        for (;;) {
            const std::uint64_t allowed = Packed.SymbolsAfter(Decoded.Size);
            if (allowed == Decoded.Size) {
                break;
            }
            if (!started && !coder.Start()) {
                Fail(ArchivePath, "damaged PPMd data: not a PPMd stream");
            }
            started = true;
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(allowed - Decoded.Size, block.size()));
            if (!model.Decode(block.data(), count, coder) || input.BytesPastEnd() != 0) {
                Fail(ArchivePath, "damaged PPMd data: the packed bytes do not decode");
            }
            Decoded.Size += count;
            Decoded.Crc = UpdateCrc32(Decoded.Crc, block.data(), count);
        }
        // Whatever follows the last symbol's code is part of the stream too.
        std::uint8_t rest[256];
        while (refill(rest, sizeof rest) != 0) {
        }
    }

    HandOver Packed;
    const PpmdSettings Settings;
    const std::string& ArchivePath;
    DecodedSum Decoded;
    std::uint32_t PackedCrc = 0;
    std::uint64_t PackedRead = 0;
    std::exception_ptr Failure;
    std::thread Thread;
};

} // namespace

PpmdWritten WritePpmd(ByteSource& content, OutputFile& out, const PpmdSettings& settings) {
    const std::string& archivePath = out.ArchivePath();
    ConcurrentDecoder decoder(settings, archivePath);
    HandOver& handOver = decoder.Input();
    PpmdWritten written;
    PpmdEncoder encoder(settings, [&](const std::uint8_t* data, std::size_t size) {
        out.Write(data, size);
        handOver.Put(data, size);
    });
    std::vector<char> block(ReadBlockSize);
    while (const std::size_t got = content.Read(block.data(), block.size())) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
        written.Packed.Crc = UpdateCrc32(written.Packed.Crc, bytes, got);
        written.Packed.UnpackSize += got;
        encoder.Encode(bytes, got);
        handOver.AllowSymbols(written.Packed.UnpackSize);
    }
    encoder.Finish();
    handOver.Close();
    written.Packed.PackSize = encoder.PackedSize();
    std::uint64_t packedRead = 0;
    decoder.Finish(written.Decoded, written.PackedCrc, packedRead);
    if (packedRead != written.Packed.PackSize) {
        Fail(archivePath, "the PPMd check read " + std::to_string(packedRead) + " of " +
                              std::to_string(written.Packed.PackSize) + " packed bytes");
    }
    return written;
}
