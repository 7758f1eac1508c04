#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ArchiveType { SevenZip, Zip };
enum class Method { Lzma, Lzma2, Ppmd, Bzip2, Deflate, Copy };

// What the machine lets one run spend on encoding: the threads it may use
// and the memory its encoders and the chunks in flight may hold.
struct EncoderBudget {
    unsigned Workers = 1;
    std::uint64_t MemoryBytes = std::uint64_t{256} << 20;
};

// Everything one run of the archiver does, checked before any work starts.
struct ArchiverOptions {
    std::string ArchivePath; // the archive's file name on this system
    ArchiveType Type = ArchiveType::SevenZip;
    // The method every new entry is written with; level 0 has already made
    // it Copy, so writers never decide that again.
    Method Compression = Method::Lzma2;
    int Level = 5;
    std::vector<std::string> Files;
    EncoderBudget Budget;
};

const char* MethodName(Method method);
const char* TypeName(ArchiveType type);
