#pragma once

#include "ArchiverOptions.h"
#include "ByteSource.h"
#include "Bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What the fuzz targets share: the input as a file the readers can pread, a
// bound on the memory one input may take, and findings that end the run as
// a crash, so that libFuzzer keeps the input that shows them.

// Most memory, in bytes, that the heap may grow by while one input of fewer
// than 64 KiB is handled: 64 MiB, or VARNEL_FUZZ_MEMORY_MB where a long run
// looks past the findings of that bound.
std::uint64_t MemoryBoundBytes();

// The budget the readers and decoders are given: two threads, and half the
// memory bound, so that what an archive asks for beyond it is refused, not
// reserved.
EncoderBudget FuzzBudget();

// A file that holds exactly the given bytes and has no name, for readers
// that take a descriptor.
class InMemoryFile {
public:
    InMemoryFile(const std::uint8_t* data, std::size_t size);
    ~InMemoryFile();
    InMemoryFile(const InMemoryFile&) = delete;
    InMemoryFile& operator=(const InMemoryFile&) = delete;
    int Fd() const { return Descriptor; }

private:
    int Descriptor = -1;
};

// Prints what an oracle saw and aborts.
[[noreturn]] void ReportFinding(const std::string& what);

// The heap's growth while it lives, from every thread; reports a finding when
// it ends above the bound for an input of inputSize bytes.
class MemoryBoundCheck {
public:
    explicit MemoryBoundCheck(std::size_t inputSize);
    ~MemoryBoundCheck();
    MemoryBoundCheck(const MemoryBoundCheck&) = delete;
    MemoryBoundCheck& operator=(const MemoryBoundCheck&) = delete;

private:
    std::size_t InputSize;
    std::int64_t LiveAtStart;
};
