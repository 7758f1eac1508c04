// What the zip writer's read-back check costs beside the writing it proves:
// writes each file given into a zip at each level given, as an update does,
// and prints the seconds of each, their ratio, and the peak of resident
// memory while the check ran (Linux: /proc/self/clear_refs and VmHWM).
// Usage: zip_check_bench FILE LEVEL...

#include "ArchiveWriter.h"
#include "FileDescriptor.h"
#include "MachineBudget.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starts the peak of resident memory afresh from what is resident now.
void ResetResidentPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

long ResidentPeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return -1;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Row(const std::string& input, int level) {
    ArchiverOptions options;
    options.Type = ArchiveType::Zip;
    options.Compression = level == 0 ? Method::Copy : Method::Deflate;
    options.Level = level;
    options.Budget = MachineBudget();
    char name[] = "/tmp/zip-check-bench-XXXXXX";
    const FileDescriptor archive(::mkstemp(name));
    ::unlink(name);
    options.ArchivePath = name;
    const FileDescriptor file(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!archive.IsOpen() || !file.IsOpen() || ::fstat(file.Get(), &info) != 0) {
        std::perror(input.c_str());
        std::exit(1);
    }
    EntryInfo entry;
    entry.Name = input.substr(input.rfind('/') + 1);
    entry.Size = static_cast<std::uint64_t>(info.st_size);
    entry.Modified = info.st_mtim;

    OutputFile out(archive.Get(), options.ArchivePath);
    const auto writer = MakeArchiveWriter(options, out);
    const auto writing = std::chrono::steady_clock::now();
    FileSource content(file.Get(), input, entry.Size);
    writer->Add(entry, content);
    writer->Finish();
    out.Flush();
    const double written = SecondsSince(writing);
    ResetResidentPeak();
    const auto checking = std::chrono::steady_clock::now();
    writer->CheckWritten(archive.Get());
    const double checked = SecondsSince(checking);
    std::printf("-mx%d  %10llu bytes  write %7.3f s  check %6.3f s  check/write %5.1f%%  "
                "check peak %6.1f MB\n",
                level, static_cast<unsigned long long>(::lseek(archive.Get(), 0, SEEK_END)),
                written, checked, 100 * checked / written, ResidentPeakKiB() / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE LEVEL...\n", argv[0]);
        return 2;
    }
    try {
        for (int i = 2; i < argc; ++i) {
            Row(argv[1], std::atoi(argv[i]));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
