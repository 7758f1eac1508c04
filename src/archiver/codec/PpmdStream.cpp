// The encoding runs on the caller's thread. A small input is decoded after
// it, on the same thread, from a copy of its packed bytes and in the
// encoder's model memory: starting a thread would cost more than decoding.
// A larger input starts the decoding thread at once, or, where its size
// was not foreseen, once it outgrows a small one, with the packed bytes so
// far. Every slice of packed bytes written from then on is also copied
// into a hand-over of at most MaxBlocks slices, from which the decoding
// thread reads. The decoder may only decode as many
// symbols as have been encoded, and a symbol's last code bytes may come out
// only with later symbols; so the hand-over carries both, and the decoder
// waits for either. The encoder waits only while the hand-over is full and
// the decoder has symbols to decode, which then empties it: neither can
// wait for the other at once.

#include "PpmdStream.h"

#include "Crc32.h"
#include "Failure.h"
#include "PpmdCoder.h"
#include "ThreadPlacement.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t ReadBlockSize = 1 << 16;
// The input is encoded in slices of this size while the decoding thread
// runs, each handed over as soon as it is encoded: a decoder that keeps
// pace is left one slice behind when the encoder ends.
constexpr std::size_t HandOverSlice = 1 << 14;
constexpr std::size_t MaxBlocks = 32;
// Inputs up to this size are decoded on the encoding thread. Measured on
// text, logs, source and executables at Normal on 15 cores: up to 128 KiB
// that is as fast or faster; from 192 KiB the second thread wins on
// executables, which decode the slowest.
constexpr std::uint64_t SameThreadLimit = 128 << 10;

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

// Decodes a stream symbol by symbol, as far as it is allowed to, and sums
// both the symbols and the packed bytes it reads.
class CheckingDecoder {
public:
    using PackedInput = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;
    CheckingDecoder(PpmdModel& model, PackedInput packed, const std::string& archivePath)
        : Model(model), Packed(std::move(packed)), ArchivePath(archivePath) {}

    void DecodeUpTo(std::uint64_t allowed) {
        if (!Started && !Coder.Start()) {
            Fail(ArchivePath, "damaged PPMd data: not a PPMd stream");
        }
        Started = true;
        while (Decoded.Size < allowed) {
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(allowed - Decoded.Size, sizeof Block));
            if (!Model.Decode(Block, count, Coder) || Input.BytesPastEnd() != 0) {
                Fail(ArchivePath, "damaged PPMd data: the packed bytes do not decode");
            }
            Decoded.Size += count;
            Decoded.Crc = UpdateCrc32(Decoded.Crc, Block, count);
        }
    }
    // Whatever follows the last symbol's code is part of the stream too.
    void ReadToTheEnd() {
        std::uint8_t rest[256];
        while (Refill(rest, sizeof rest) != 0) {
        }
    }

    const DecodedSum& Symbols() const { return Decoded; }
    std::uint32_t PackedCrc() const { return ReadCrc; }
    std::uint64_t PackedRead() const { return ReadCount; }

private:
    PpmdModel& Model;
    const PackedInput Packed;
    const std::string& ArchivePath;
    const PpmdByteInput::Refill Refill = [this](std::uint8_t* buffer, std::size_t size) {
        const std::size_t got = Packed(buffer, size);
        ReadCrc = UpdateCrc32(ReadCrc, buffer, got);
        ReadCount += got;
        return got;
    };
    PpmdByteInput Input{Refill};
    PpmdRangeDecoder Coder{Input};
    bool Started = false;
    DecodedSum Decoded;
    std::uint32_t ReadCrc = 0;
    std::uint64_t ReadCount = 0;
    std::uint8_t Block[ReadBlockSize];
};

struct CheckFindings {
    DecodedSum Decoded;
    std::uint32_t PackedCrc = 0;
    std::uint64_t PackedRead = 0;
};

CheckFindings FindingsOf(const CheckingDecoder& decoder) {
    return {decoder.Symbols(), decoder.PackedCrc(), decoder.PackedRead()};
}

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
        MoveOffThisProcessor(Thread);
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
    CheckFindings Finish() {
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
        return Found;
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
        auto decoder = std::make_unique<CheckingDecoder>(
            model,
            [this](std::uint8_t* buffer, std::size_t size) { return Packed.Take(buffer, size); },
            ArchivePath);
        for (;;) {
            const std::uint64_t decoded = decoder->Symbols().Size;
            const std::uint64_t allowed = Packed.SymbolsAfter(decoded);
            if (allowed == decoded) {
                break;
            }
            decoder->DecodeUpTo(allowed);
        }
        decoder->ReadToTheEnd();
        Found = FindingsOf(*decoder);
    }

    HandOver Packed;
    const PpmdSettings Settings;
    const std::string& ArchivePath;
    CheckFindings Found;
    std::exception_ptr Failure;
    std::thread Thread;
};

// Decodes the whole stream from its packed bytes in memory, in the model
// that encoded it, once the encoder is done with it.
CheckFindings DecodeAfterwards(PpmdEncoder& encoder, const std::vector<std::uint8_t>& packed,
                               std::uint64_t symbols, const std::string& archivePath) {
    std::size_t used = 0;
    const auto fromMemory = [&](std::uint8_t* buffer, std::size_t size) {
        const std::size_t count = std::min(size, packed.size() - used);
        std::copy_n(packed.data() + used, count, buffer);
        used += count;
        return count;
    };
    try {
        auto decoder =
            std::make_unique<CheckingDecoder>(encoder.StartedOverModel(), fromMemory, archivePath);
        if (symbols > 0) {
            decoder->DecodeUpTo(symbols);
        }
        decoder->ReadToTheEnd();
        return FindingsOf(*decoder);
    } catch (const ArchiveError& failure) {
        FailTheCheck(archivePath, failure);
    }
}

} // namespace

PpmdWritten WritePpmd(ByteSource& content, OutputFile& out, const PpmdSettings& settings,
                      std::uint64_t sizeHint) {
    const std::string& archivePath = out.ArchivePath();
    // Packed bytes that no decoding thread has been handed yet.
    std::vector<std::uint8_t> pending;
    std::optional<ConcurrentDecoder> decoder;
    PpmdWritten written;
    PpmdEncoder encoder(settings, [&](const std::uint8_t* data, std::size_t size) {
        out.Write(data, size);
        if (decoder) {
            decoder->Input().Put(data, size);
        } else {
            pending.insert(pending.end(), data, data + size);
        }
    });
    if (sizeHint > SameThreadLimit) {
        decoder.emplace(settings, archivePath);
    }
    // Not zeroed: a small input touches only the pages it fills.
    const std::unique_ptr<char[]> block(new char[ReadBlockSize]);
    while (const std::size_t got = content.Read(block.get(), ReadBlockSize)) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.get());
        written.Packed.Crc = UpdateCrc32(written.Packed.Crc, bytes, got);
        written.Packed.UnpackSize += got;
        if (!decoder && written.Packed.UnpackSize > SameThreadLimit) {
            // Started before this block is encoded, so that the decoding
            // of the blocks before it overlaps with it.
            encoder.Flush();
            decoder.emplace(settings, archivePath);
            for (std::size_t at = 0; at < pending.size(); at += ReadBlockSize) {
                decoder->Input().Put(pending.data() + at,
                                     std::min(ReadBlockSize, pending.size() - at));
            }
            pending = {};
            decoder->Input().AllowSymbols(written.Packed.UnpackSize - got);
        }
        if (!decoder) {
            encoder.Encode(bytes, got);
            continue;
        }
        std::uint64_t encoded = written.Packed.UnpackSize - got;
        for (std::size_t at = 0; at < got; at += HandOverSlice) {
            const std::size_t slice = std::min(HandOverSlice, got - at);
            encoder.Encode(bytes + at, slice);
            encoded += slice;
            // The decoder waits for the code of the symbols it may decode.
            encoder.Flush();
            decoder->Input().AllowSymbols(encoded);
        }
    }
    encoder.Finish();
    written.Packed.PackSize = encoder.PackedSize();
    CheckFindings found;
    if (decoder) {
        decoder->Input().Close();
        found = decoder->Finish();
    } else {
        found = DecodeAfterwards(encoder, pending, written.Packed.UnpackSize, archivePath);
    }
    if (found.PackedRead != written.Packed.PackSize) {
        Fail(archivePath, "the PPMd check read " + std::to_string(found.PackedRead) + " of " +
                              std::to_string(written.Packed.PackSize) + " packed bytes");
    }
    written.PackedCrc = found.PackedCrc;
    written.Decoded = found.Decoded;
    return written;
}

PackedStream WritePpmdUnchecked(ByteSource& content, OutputFile& out,
                                const PpmdSettings& settings) {
    PackedStream packed;
    PpmdEncoder encoder(settings,
                        [&](const std::uint8_t* data, std::size_t size) { out.Write(data, size); });
    const std::unique_ptr<char[]> block(new char[ReadBlockSize]);
    while (const std::size_t got = content.Read(block.get(), ReadBlockSize)) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.get());
        packed.Crc = UpdateCrc32(packed.Crc, bytes, got);
        packed.UnpackSize += got;
        encoder.Encode(bytes, got);
    }
    encoder.Finish();
    packed.PackSize = encoder.PackedSize();
    return packed;
}
