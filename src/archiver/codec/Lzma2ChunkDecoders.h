#pragma once

#include "Bytes.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What decoding an LZMA2 stream chunk by chunk, as it was written, found:
// the size and CRC-32 of the packed bytes written (end marker included),
// and of what they decode to.
struct Lzma2Decoded {
    std::uint64_t PackSize = 0;
    std::uint32_t PackedCrc = 0;
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0;
};

// Decodes the chunks of an LZMA2 stream on threads of its own while the
// stream is being written, so that the check after the archive is written
// needs only to read the packed bytes back. Each chunk must start where a
// decoder of the whole stream resets its state or its dictionary; it is
// decoded by liblzma from there, given as its dictionary the input bytes
// before it that the whole stream's decoder holds there, as far back as the
// chunk's prime reaches (a chunk that reaches further back fails), and must
// give exactly the bytes read for it, by size and CRC-32. Any chunk that
// does not fails the run as the new archive's failed check. A chunk that
// comes alone is decoded on the caller's thread; otherwise no more chunks
// wait than there are threads, and the writer waits for room.
class Lzma2ChunkDecoders {
public:
    // `dictionaryProperty` is the coder property byte the folder announces;
    // a chunk's prime is at most primeSize input bytes.
    Lzma2ChunkDecoders(const std::string& archivePath, std::uint8_t dictionaryProperty,
                       std::size_t primeSize, unsigned threads);
    ~Lzma2ChunkDecoders();
    Lzma2ChunkDecoders(const Lzma2ChunkDecoders&) = delete;
    Lzma2ChunkDecoders& operator=(const Lzma2ChunkDecoders&) = delete;

    // The next chunk of input, as read, and its CRC-32.
    void Read(const Bytes& chunk, std::uint32_t crc);

    // The next chunk's packets as the encoder gave them, ending with their
    // own end marker; all but that marker were written to the archive.
    void Written(Bytes packets);

    // After the stream's own end marker was written: waits for every chunk.
    Lzma2Decoded Finish();

    struct Job {
        std::uint64_t Index = 0;
        Bytes Packets;
        std::optional<std::size_t> PropertiesAt; // a state reset given the stream's properties
        std::uint8_t Properties = 0;
        Bytes Dictionary;
        std::uint64_t Size = 0;
        std::uint32_t Crc = 0;
    };
    struct Result {
        std::uint64_t PackSize = 0;
        std::uint32_t PackedCrc = 0;
        std::uint64_t Size = 0;
        std::uint32_t Crc = 0;
    };

private:
    struct ReadChunk {
        std::uint64_t Size = 0;
        std::uint32_t Crc = 0;
        Bytes Prime;
    };

    void Submit(Job job);
    void Work();
    void StopAndJoin();
    void RethrowFailure();

    const std::string ArchivePath;
    const std::uint32_t DictionarySize;
    const std::size_t PrimeSize;
    const unsigned Threads;

    // Only the writer's thread: the input read and the stream walked so far.
    Bytes History;
    std::deque<ReadChunk> ReadAhead;
    std::uint64_t Unpacked = 0;
    std::uint64_t DictionaryStart = 0;
    std::optional<std::uint8_t> StreamProperties;
    std::uint64_t NextIndex = 0;
    std::optional<Job> Alone;

    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<Job> Waiting;
    std::vector<std::optional<Result>> Results;
    unsigned Busy = 0;
    std::exception_ptr Failure;
    bool Stopping = false;
    std::vector<std::thread> Workers;
};
