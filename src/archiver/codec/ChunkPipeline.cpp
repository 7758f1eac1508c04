/*
 * Cuts a source into chunks, compresses them on worker threads and emits the results in input
 * order. CompressInChunks reads on the calling thread and submits jobs to a Pipeline; workers take
 * them from Queue and leave results in Done by index. The calling thread also runs emit, from
 * within Submit and Drain, so the output needs no thread of its own. One mutex guards the shared
 * state, and one condition variable reports its changes.
 */
#include "ChunkPipeline.h"

#include "Failure.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

constexpr std::size_t ReadBlockSize = 1 << 20;
constexpr std::size_t FirstReadBlockSize = 1 << 16;

// A fixed set of workers between one submitting thread and its emit function. Submitted and
// Emitted number the jobs: the next result to emit is the one with index Emitted, and the
// difference between them is how many jobs are queued, running or waiting in Done. Compress is
// held by reference, so the caller's function must outlive the object.
class Pipeline {
public:
    Pipeline(unsigned workers, const std::function<Bytes(const ChunkJob&)>& compress)
        : Compress(compress), Limit(2 * static_cast<std::size_t>(workers)) {
        // A constructor that throws gets no destructor call, and destroying a joinable std::thread
        // ends the program.
        try {
            for (unsigned i = 0; i < workers; ++i) {
                Threads.emplace_back([this] { Work(); });
            }
        } catch (...) {
            // The threads already started must end before the pipeline goes.
            StopAndJoin();
            throw;
        }
    }

    ~Pipeline() { StopAndJoin(); }

    // Waits for room, handing finished results to emit meanwhile.
    void Submit(ChunkJob job, const std::function<void(Bytes&)>& emit) {
        std::unique_lock<std::mutex> lock(Mutex);
        for (;;) {
            EmitReady(lock, emit);
            // With 4 workers, at most 8 jobs are submitted and not yet emitted, which bounds
            // memory even when one slow chunk holds back the results after it. A failure ends the
            // wait too, since the missing result would never make room.
            if (Failure || Submitted - Emitted < Limit) {
                break;
            }
            Changed.wait(lock);
        }
        RethrowFailure();
        job.Index = Submitted++;
        Queue.push_back(std::move(job));
        Changed.notify_all();
    }

    void Drain(const std::function<void(Bytes&)>& emit) {
        std::unique_lock<std::mutex> lock(Mutex);
        for (;;) {
            EmitReady(lock, emit);
            RethrowFailure();
            if (Emitted == Submitted) {
                return;
            }
            Changed.wait(lock);
        }
    }

private:
    // Stopping is set under the mutex so that a worker about to sleep cannot miss it. Jobs still
    // queued are dropped; those being compressed run to their end before join returns.
    void StopAndJoin() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Stopping = true;
        }
        Changed.notify_all();
        for (auto& thread : Threads) {
            thread.join();
        }
    }

    void EmitReady(std::unique_lock<std::mutex>& lock, const std::function<void(Bytes&)>& emit) {
        // If chunk 3 is done before chunk 2, it stays in Done until 2 has been emitted. The lookup
        // is repeated each time because workers may add results while the lock is released.
        for (auto next = Done.find(Emitted); !Failure && next != Done.end();
             next = Done.find(Emitted)) {
            Bytes result = std::move(next->second);
            Done.erase(next);
            ++Emitted;
            // emit runs without the lock, so workers can take jobs and store results meanwhile.
            // The result is already out of Done and counted by then.
            lock.unlock();
            emit(result);
            lock.lock();
            Changed.notify_all();
        }
    }

    // Called with the mutex held, as a worker may be setting Failure.
    void RethrowFailure() {
        if (Failure) {
            std::rethrow_exception(Failure);
        }
    }

    void Work() {
        std::unique_lock<std::mutex> lock(Mutex);
        for (;;) {
            Changed.wait(lock, [this] { return Stopping || !Queue.empty(); });
            // Tested before the queue, so that stopping does not wait for the jobs left in it.
            if (Stopping) {
                return;
            }
            ChunkJob job = std::move(Queue.front());
            Queue.pop_front();
            lock.unlock();
            Bytes result;
            std::exception_ptr failure;
            try {
                result = Compress(job);
            } catch (...) {
                failure = std::current_exception();
            }
            const std::uint64_t index = job.Index;
            job = ChunkJob(); // its input is not needed while it waits to be emitted
            lock.lock();
            if (failure) {
                // The first failure is kept and later ones are dropped. The worker itself goes on
                // until Stopping is set.
                if (!Failure) {
                    Failure = failure;
                }
            } else {
                Done.emplace(index, std::move(result));
            }
            // Wakes all, because idle workers and the submitting thread wait on the same variable
            // and a single wake-up could go to the wrong one.
            Changed.notify_all();
        }
    }

    const std::function<Bytes(const ChunkJob&)>& Compress;
    const std::size_t Limit;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<ChunkJob> Queue;
    std::map<std::uint64_t, Bytes> Done;
    std::uint64_t Submitted = 0;
    std::uint64_t Emitted = 0;
    std::exception_ptr Failure;
    bool Stopping = false;
    std::vector<std::thread> Threads;
};

std::unique_ptr<Pipeline> StartPipeline(const std::string& archivePath, unsigned workers,
                                        const std::function<Bytes(const ChunkJob&)>& compress) {
    try {
        return std::make_unique<Pipeline>(workers > 0 ? workers : 1, compress);
    } catch (const std::system_error& error) {
        Fail(archivePath, std::string("cannot start a worker thread: ") + error.what(),
             ExitOutOfMemory);
    }
}

} // namespace

// Appends what of `more` falls in the last `keep` bytes of history + more.
void KeepTail(Bytes& history, const Bytes& more, std::size_t keep) {
    // more alone fills the tail, so nothing of the old history remains. With keep 0 this leaves
    // history empty.
    if (more.size() >= keep) {
        history.assign(more.end() - static_cast<std::ptrdiff_t>(keep), more.end());
        return;
    }
    // Keeping 4 of "abc" and "de" makes 5 in total, so one byte goes from the front and "bcde"
    // remains. As more is shorter than keep here, the excess never passes history's size.
    const std::size_t total = history.size() + more.size();
    if (total > keep) {
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(total - keep));
    }
    history.insert(history.end(), more.begin(), more.end());
}

std::uint64_t CompressInChunks(const std::string& archivePath, ByteSource& source,
                               std::size_t chunkSize, std::size_t primeSize, unsigned workers,
                               const std::function<Bytes(const ChunkJob&)>& compress,
                               const std::function<void(Bytes&)>& emit,
                               const std::function<void(const Bytes&)>& observe) {
    // Threads start with the second chunk: an entry of one chunk, as most
    // small files are, is compressed right here.
    std::unique_ptr<Pipeline> pipeline;
    std::optional<ChunkJob> first;
    std::uint64_t total = 0;
    bool ended = false;
    // The last primeSize bytes read so far: the next chunk's prime.
    Bytes history;
    while (!ended) {
        // Grown block by block, each block as large as what came before up
        // to ReadBlockSize, so that a small file never costs a whole chunk:
        // every byte a block adds is cleared, and so faulted in, first.
        Bytes chunk;
        chunk.reserve(std::min(chunkSize, FirstReadBlockSize));
        // A full chunk grows by 64, 64, 128, 256 and 512 KiB, then by 1 MiB at a time, the last
        // block cut to fit chunkSize.
        while (chunk.size() < chunkSize) {
            const std::size_t have = chunk.size();
            const std::size_t want =
                std::min({std::max(have, FirstReadBlockSize), ReadBlockSize, chunkSize - have});
            chunk.resize(have + want);
            const std::size_t got =
                source.ReadFully(reinterpret_cast<char*>(chunk.data() + have), want);
            chunk.resize(have + got);
            // Fewer bytes than asked for mean the end of the source. Where it ends exactly on a
            // chunk's boundary, the next chunk comes out empty and is dropped below.
            if (got < want) {
                ended = true;
                break;
            }
        }
        if (chunk.empty()) {
            break;
        }
        total += chunk.size();
        // Called on the calling thread in input order, before the chunk is moved into its job.
        observe(chunk);
        ChunkJob job;
        // Copied before KeepTail adds this chunk, so that a job's prime ends just where its chunk
        // begins.
        job.Prime = history;
        if (primeSize > 0) {
            KeepTail(history, chunk, primeSize);
        }
        job.Chunk = std::move(chunk);
        // The first chunk waits here until a second one shows that threads are worth starting.
        if (!first && !pipeline) {
            first = std::move(job);
            continue;
        }
        if (!pipeline) {
            pipeline = StartPipeline(archivePath, workers, compress);
            // Submitted ahead of the current job, so it gets index 0 and is emitted first.
            pipeline->Submit(std::move(*first), emit);
            first.reset();
        }
        pipeline->Submit(std::move(job), emit);
    }
    if (pipeline) {
        // Returns once every result has been emitted. If an exception leaves this function
        // earlier, the pipeline's destructor stops and joins the workers.
        pipeline->Drain(emit);
    } else if (first) {
        Bytes result = compress(*first);
        emit(result);
    }
    return total;
}
