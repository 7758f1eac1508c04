/*
 * Checks each encoded chunk against the input it came from, by size and CRC-32, and joins the
 * results into totals for the whole stream. Read queues what is expected of a chunk; the matching
 * Written walks the packet headers, works out the state a decoder needs there and submits a job.
 * Workers decode jobs in whatever order they finish, and Finish joins the results by index. Read
 * must come before its Written, and Finish after the last. Those calls belong to one thread; the
 * queue, the results and the first failure are shared under Mutex.
 */
#include "Lzma2ChunkDecoders.h"

#include "ChunkPipeline.h"
#include "Crc32.h"
#include "Failure.h"
#include "Lzma2Controls.h"
#include "LzmaRawDecoder.h"
#include "ScratchBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <lzma.h>
#include <memory>
#include <system_error>

namespace {

constexpr std::size_t OutputBlockSize = 1 << 18;

[[noreturn]] void FailChunk(const std::string& archivePath, std::uint64_t index,
                            const std::string& why) {
    Fail(archivePath, "the new archive failed its check: LZMA2 chunk " + std::to_string(index) +
                          " of a new entry " + why);
}

// With no allocator given, liblzma takes the options from malloc, hence the std::free. A property
// of 18, for example, stands for 2 MiB.
std::uint32_t DictionarySizeOf(std::uint8_t property) {
    lzma_filter coder = {LZMA_FILTER_LZMA2, nullptr};
    if (lzma_properties_decode(&coder, nullptr, &property, 1) != LZMA_OK) {
        throw std::bad_alloc(); // the property is ours; only memory can refuse it
    }
    const std::unique_ptr<void, void (*)(void*)> owned(coder.options, std::free);
    return static_cast<const lzma_options_lzma*>(coder.options)->dict_size;
}

// Two bytes, high byte first, that hold a size less one: 00 00 is 1 and FF FF is 65536. The caller
// checks that both bytes are there.
std::uint64_t SizeField(const std::uint8_t* bytes) {
    return (std::uint64_t{bytes[0]} << 8 | bytes[1]) + 1;
}

// Decodes one chunk from a fresh decoder. Its first state reset, where it
// keeps the stream's properties, is given them, as a decoder that starts
// there needs.
Lzma2ChunkDecoders::Result DecodeChunk(const Lzma2ChunkDecoders::Job& job,
                                       std::uint32_t dictionarySize,
                                       const std::string& archivePath) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 0);
    options.dict_size = dictionarySize;
    if (!job.Dictionary.empty()) {
        options.preset_dict = job.Dictionary.data();
        options.preset_dict_size = static_cast<std::uint32_t>(job.Dictionary.size());
    }
    const lzma_filter chain[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    LzmaRawDecoder decoder(chain);
    if (!decoder.Started()) {
        FailChunk(archivePath, job.Index, "cannot be decoded");
    }
    const Bytes& packets = job.Packets;
    std::uint8_t patched[6] = {};
    std::vector<std::pair<const std::uint8_t*, std::size_t>> inputs;
    // A fresh decoder refuses a state reset that brings no properties, so the five-byte header is
    // replaced by a six-byte one: control A3 becomes C3, keeping its five size bits, the four size
    // bytes stay, and the properties follow. The packets themselves are left as they are, since
    // their CRC must match what was written.
    if (job.PropertiesAt) {
        const std::size_t at = *job.PropertiesAt;
        std::copy_n(packets.data() + at, 5, patched);
        patched[0] = static_cast<std::uint8_t>(LzmaWithProperties | (patched[0] & 0x1F));
        patched[5] = job.Properties;
        if (at > 0) {
            inputs.emplace_back(packets.data(), at);
        }
        inputs.emplace_back(patched, 6);
        inputs.emplace_back(packets.data() + at + 5, packets.size() - at - 5);
    } else {
        inputs = {{packets.data(), packets.size()}};
    }
    // Unset and no larger than the chunk needs (one byte more shows a chunk
    // that gives too much): a small entry pays only for the pages it fills.
    ScratchBuffer<std::uint8_t> produced(static_cast<std::size_t>(
        std::min<std::uint64_t>(OutputBlockSize, std::uint64_t{job.Size} + 1)));
    Lzma2ChunkDecoders::Result result;
    std::size_t next = 0;
    for (;;) {
        if (decoder.Stream.avail_in == 0 && next < inputs.size()) {
            decoder.Stream.next_in = inputs[next].first;
            decoder.Stream.avail_in = inputs[next].second;
            ++next;
        }
        decoder.Stream.next_out = produced.data();
        decoder.Stream.avail_out = produced.size();
        // Taken after the next piece is handed over, so that LZMA_FINISH comes only with the last
        // one: liblzma accepts no new input after it.
        const bool last = next == inputs.size();
        const lzma_ret status = decoder.Code(last ? LZMA_FINISH : LZMA_RUN);
        const std::size_t given = produced.size() - decoder.Stream.avail_out;
        // Tested before adding, so the subtraction cannot wrap. A chunk of 100 bytes gets a buffer
        // of 101, and a 101st byte fails here.
        if (given > job.Size - result.Size) {
            FailChunk(archivePath, job.Index, "decodes to more bytes than were read for it");
        }
        result.Crc = UpdateCrc32(result.Crc, produced.data(), given);
        result.Size += given;
        if (status == LZMA_STREAM_END) {
            if (!last || decoder.Stream.avail_in != 0) {
                FailChunk(archivePath, job.Index, "ends before its packets do");
            }
            break;
        }
        if (status != LZMA_OK) {
            FailChunk(archivePath, job.Index,
                      "does not decode (" + std::to_string(static_cast<int>(status)) + ")");
        }
    }
    if (result.Size != job.Size || result.Crc != job.Crc) {
        FailChunk(archivePath, job.Index, "does not decode to the bytes read for it");
    }
    // The archive holds the packets without the chunk's own end marker.
    result.PackSize = packets.size() - 1;
    result.PackedCrc = UpdateCrc32(0, packets.data(), packets.size() - 1);
    return result;
}

} // namespace

// Starts no thread yet. At least one is counted, as with none Submit would wait forever for room
// in the queue.
Lzma2ChunkDecoders::Lzma2ChunkDecoders(const std::string& archivePath,
                                       std::uint8_t dictionaryProperty, std::size_t primeSize,
                                       unsigned threads)
    : ArchivePath(archivePath), DictionarySize(DictionarySizeOf(dictionaryProperty)),
      PrimeSize(primeSize), Threads(std::max(threads, 1u)) {}

// Jobs still queued are dropped: a worker looks at Stopping before it takes another.
Lzma2ChunkDecoders::~Lzma2ChunkDecoders() {
    StopAndJoin();
}

void Lzma2ChunkDecoders::Read(const Bytes& chunk, std::uint32_t crc) {
    ReadChunk read;
    read.Size = chunk.size();
    read.Crc = crc;
    // Copied before this chunk joins History, so the prime holds only bytes that come before the
    // chunk.
    read.Prime = History;
    if (PrimeSize > 0) {
        KeepTail(History, chunk, PrimeSize);
    }
    ReadAhead.push_back(std::move(read));
}

void Lzma2ChunkDecoders::Written(Bytes packets) {
    const std::uint64_t index = NextIndex++;
    if (ReadAhead.empty()) {
        FailChunk(ArchivePath, index, "was written but never read");
    }
    ReadChunk read = std::move(ReadAhead.front());
    ReadAhead.pop_front();
    // The packets' headers alone say where the whole stream's decoder
    // resets, and what it holds where this chunk starts.
    const std::uint64_t start = Unpacked;
    // Kept from before the walk, as resets further into the chunk move DictionaryStart but do not
    // change what a decoder holds at its first byte. Only a reset in the first packet does: it
    // leaves nothing held.
    std::uint64_t dictionaryStart = DictionaryStart;
    Job job;
    job.Index = index;
    bool seenLzma = false;
    std::size_t at = 0;
    for (;;) {
        // A packet that claims more bytes than there are moves `at` past the end, and is caught
        // here too.
        if (at >= packets.size()) {
            FailChunk(ArchivePath, index, "does not end with its end marker");
        }
        const std::uint8_t control = packets[at];
        if (control == EndMarker) {
            if (at + 1 != packets.size()) {
                FailChunk(ArchivePath, index, "ends before its last packet");
            }
            break;
        }
        const bool resetsDictionary =
            control == StoredResettingDictionary || control >= LzmaResettingDictionary;
        if (Unpacked == 0 && !resetsDictionary) {
            FailChunk(ArchivePath, index, "starts the stream without a dictionary reset");
        }
        // After a dictionary reset LZMA2 wants new properties before the next LZMA packet, so the
        // old ones are forgotten.
        if (resetsDictionary) {
            DictionaryStart = Unpacked;
            StreamProperties.reset();
            if (at == 0) {
                dictionaryStart = Unpacked;
            }
        }
        if (control == StoredResettingDictionary || control == Stored) {
            if (packets.size() - at < 3) {
                FailChunk(ArchivePath, index, "ends within a packet");
            }
            const std::uint64_t size = SizeField(packets.data() + at + 1);
            at += 3 + static_cast<std::size_t>(size);
            Unpacked += size;
            continue;
        }
        if (control < 0x80) {
            FailChunk(ArchivePath, index, "holds a packet no decoder knows");
        }
        const bool newProperties = control >= LzmaWithProperties;
        const std::size_t headerSize = newProperties ? 6 : 5;
        if (packets.size() - at < headerSize) {
            FailChunk(ArchivePath, index, "ends within a packet");
        }
        // Only the chunk's first LZMA packet must reset the state; later ones may carry on from
        // it. Stored packets may come before it, so it need not be at offset 0.
        if (!seenLzma) {
            // A decoder that starts here must hold the same state as one
            // that read the stream from its front.
            if (control < LzmaResettingState) {
                FailChunk(ArchivePath, index, "starts where the coder's state carries over");
            }
            if (!newProperties) {
                if (!StreamProperties) {
                    FailChunk(ArchivePath, index, "resets the state before any properties");
                }
                job.PropertiesAt = at;
                job.Properties = *StreamProperties;
            }
            seenLzma = true;
        }
        if (newProperties) {
            StreamProperties = packets[at + 5];
        } else if (!StreamProperties) {
            FailChunk(ArchivePath, index, "packs bytes before any properties");
        }
        // The control's low five bits are the size's bits 16 to 20: control E1 with 00 0F gives
        // 65536 + 16 = 65552 bytes. The packed size has only its two bytes.
        Unpacked += (std::uint64_t{control & 0x1Fu} << 16) + SizeField(packets.data() + at + 1);
        at += headerSize + static_cast<std::size_t>(SizeField(packets.data() + at + 3));
    }
    if (Unpacked - start != read.Size) {
        FailChunk(ArchivePath, index, "does not hold as many bytes as were read for it");
    }
    // With 8 MiB since the last reset, a 4 MiB dictionary and a 1 MiB prime, the last 1 MiB is
    // given. The dictionary's limit also keeps the size within the 32 bits DecodeChunk casts it
    // to.
    const std::uint64_t held =
        std::min<std::uint64_t>({start - dictionaryStart, DictionarySize, read.Prime.size()});
    job.Dictionary.assign(read.Prime.end() - static_cast<std::ptrdiff_t>(held), read.Prime.end());
    // Frees the memory now, as Submit may wait long for room.
    Bytes().swap(read.Prime);
    job.Packets = std::move(packets);
    // An encoder's output may hold room for a whole chunk; waiting here, it
    // holds only its packets.
    job.Packets.shrink_to_fit();
    job.Size = read.Size;
    job.Crc = read.Crc;
    Submit(std::move(job));
}

// The first job is set aside without starting threads. A second one starts them and queues both,
// the first one first; from then on each job goes to the queue.
void Lzma2ChunkDecoders::Submit(Job job) {
    if (!Alone && Workers.empty()) {
        Alone = std::move(job);
        return;
    }
    std::unique_lock<std::mutex> lock(Mutex);
    if (Workers.empty()) {
        try {
            for (unsigned i = 0; i < Threads; ++i) {
                Workers.emplace_back([this] { Work(); });
            }
        } catch (const std::system_error& error) {
            // StopAndJoin locks Mutex itself, and workers already started need it to see Stopping,
            // so holding on to it would deadlock.
            lock.unlock();
            StopAndJoin();
            Fail(ArchivePath, std::string("cannot start a worker thread: ") + error.what(),
                 ExitOutOfMemory);
        }
        // An empty slot is added for each job in the order of submission, so that a job's Index is
        // its place in Results.
        Results.emplace_back();
        Waiting.push_back(std::move(*Alone));
        Alone.reset();
    }
    // A failure also ends the wait, and is thrown here on the writer's thread.
    Changed.wait(lock, [this] { return Failure || Waiting.size() < Threads; });
    RethrowFailure();
    Results.emplace_back();
    Waiting.push_back(std::move(job));
    Changed.notify_all();
}

void Lzma2ChunkDecoders::Work() {
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
        Changed.wait(lock, [this] { return Stopping || !Waiting.empty(); });
        if (Stopping) {
            return;
        }
        Job job = std::move(Waiting.front());
        Waiting.pop_front();
        // Raised under the same lock that empties the queue, so Finish cannot see no work left
        // while this job is still to be decoded.
        ++Busy;
        // Submit, Finish and the workers wait on one condition variable for different things, so
        // all are woken.
        Changed.notify_all();
        lock.unlock();
        std::optional<Result> result;
        std::exception_ptr failure;
        // An exception that left the thread would end the program; it is kept for the writer's
        // thread instead. Only the first is, and the workers go on.
        try {
            result = DecodeChunk(job, DictionarySize, ArchivePath);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::uint64_t index = job.Index;
        job = Job(); // its packets are not needed while others decode
        lock.lock();
        --Busy;
        if (failure && !Failure) {
            Failure = failure;
        }
        if (result) {
            Results[static_cast<std::size_t>(index)] = *result;
        }
        Changed.notify_all();
    }
}

// Without any chunk the queue is empty and the totals are those of the end marker alone: one
// packed byte and no unpacked ones.
Lzma2Decoded Lzma2ChunkDecoders::Finish() {
    if (!ReadAhead.empty()) {
        FailChunk(ArchivePath, NextIndex, "was read but never written");
    }
    if (Alone) {
        Results.emplace_back(DecodeChunk(*Alone, DictionarySize, ArchivePath));
        Alone.reset();
    } else {
        std::unique_lock<std::mutex> lock(Mutex);
        Changed.wait(lock, [this] { return Failure || (Waiting.empty() && Busy == 0); });
        RethrowFailure();
    }
    Lzma2Decoded whole;
    for (const std::optional<Result>& result : Results) {
        if (!result) {
            FailChunk(ArchivePath, 0, "was never decoded");
        }
        // Joins the CRCs without the bytes, which needs each part's length and the stream's order;
        // that is why results are kept by index.
        whole.PackedCrc = CombineCrc32(whole.PackedCrc, result->PackedCrc, result->PackSize);
        whole.PackSize += result->PackSize;
        whole.Crc = CombineCrc32(whole.Crc, result->Crc, result->Size);
        whole.Size += result->Size;
    }
    // Chunks are counted without their own markers, so the stream's one is added here: chunks of
    // 100 and 50 packed bytes make 151.
    const std::uint8_t marker = EndMarker;
    whole.PackedCrc = UpdateCrc32(whole.PackedCrc, &marker, 1);
    whole.PackSize += 1;
    return whole;
}

// May run twice, after a thread failed to start and again in the destructor; joinable() skips
// threads already joined. Stopping is set under the lock so that no worker misses it between its
// test and its wait.
void Lzma2ChunkDecoders::StopAndJoin() {
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Stopping = true;
    }
    Changed.notify_all();
    for (auto& worker : Workers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

// Call with Mutex held. Failure stays set, so a later call throws it again.
void Lzma2ChunkDecoders::RethrowFailure() {
    if (Failure) {
        std::rethrow_exception(Failure);
    }
}
