/*
 * Writes a new zip or 7z archive through libarchive into an output file that the caller owns. The
 * constructor chooses the format, applies the compression settings and opens the handle on a
 * callback that passes finished bytes to the file. Entries then go in through Add, and Finish has
 * to come last, because it closes the archive and then flushes the file. The callback and the
 * writer share one sink, where an exception from the file waits until libarchive reports the
 * failed call.
 */
#include "ArchiveWriter.h"
#include "Failure.h"
#include "Libarchive.h"

#include <exception>
#include <new>
#include <vector>

namespace {

constexpr std::size_t BlockSize = 1 << 16;

// Builds libarchive's option string, each option prefixed with the format it is for. LZMA2 at
// level 5 gives "7zip:compression=lzma2,7zip:compression-level=5", and Copy gives
// "7zip:compression=store" with no level. A zip knows two cases here: Copy is stored, and any
// other method becomes Deflate.
std::string CompressionSettings(const ArchiverOptions& options) {
    const bool store = options.Compression == Method::Copy;
    if (options.Type == ArchiveType::Zip) {
        // The zip writer applies options in order, and a level after "store"
        // turns Deflate back on.
        return store ? "zip:compression=store"
                     : "zip:compression=deflate,zip:compression-level=" +
                           std::to_string(options.Level);
    }
    const char* name = "store";
    switch (options.Compression) {
    case Method::Lzma:
        name = "lzma1";
        break;
    case Method::Lzma2:
        name = "lzma2";
        break;
    case Method::Ppmd:
        name = "ppmd";
        break;
    case Method::Bzip2:
        name = "bzip2";
        break;
    case Method::Deflate:
        name = "deflate";
        break;
    case Method::Copy:
        break;
    }
    std::string settings = std::string("7zip:compression=") + name;
    if (!store) {
        settings += ",7zip:compression-level=" + std::to_string(options.Level);
    }
    return settings;
}

// libarchive writes through this into the output file the update owns. A
// failure must not unwind through libarchive's C frames: it is kept, libarchive
// is told the write failed, and the writer throws it again.
struct OutputSink {
    OutputFile& Out;
    std::exception_ptr Failure;
};

// libarchive reads the result as the number of bytes taken, and a negative one as a failed write.
la_ssize_t WriteToOutput(struct archive*, void* sink, const void* data, size_t size) {
    auto& to = *static_cast<OutputSink*>(sink);
    try {
        to.Out.Write(data, size);
        return static_cast<la_ssize_t>(size);
    } catch (...) {
        to.Failure = std::current_exception();
        return -1;
    }
}

class LibarchiveWriter final : public ArchiveWriter {
public:
    LibarchiveWriter(const ArchiverOptions& options, OutputFile& out)
        : Type(options.Type), Out(out), Sink{out, nullptr},
          Handle(Libarchive().archive_write_new()) {
        if (!Handle) {
            throw std::bad_alloc();
        }
        if (options.Type == ArchiveType::Zip) {
            Libarchive().archive_write_set_format_zip(Handle.get());
        } else {
            Libarchive().archive_write_set_format_7zip(Handle.get());
        }
        Libarchive().archive_write_add_filter_none(Handle.get());
        // A last block of one byte means no padding, so the file ends where the archive's own
        // bytes end.
        Libarchive().archive_write_set_bytes_in_last_block(Handle.get(), 1);
        if (Libarchive().archive_write_set_options(
                Handle.get(), CompressionSettings(options).c_str()) != ARCHIVE_OK) {
            // The callback is not registered yet, so the sink cannot hold an exception and
            // libarchive's own message is the one to give.
            FailFromLibarchive(Handle.get(), Out.ArchivePath());
        }
        // libarchive keeps the address of Sink for later writes, so the writer must stay at one
        // address for as long as the handle lives.
        if (Libarchive().archive_write_open(Handle.get(), &Sink, nullptr, WriteToOutput, nullptr) !=
            ARCHIVE_OK) {
            Failed();
        }
    }

    void KeepOldEntries(const OldArchive& old,
                        const std::vector<std::string>& replacedNames) override {
        ReencodeOldEntries(old, Type, replacedNames, *this);
    }

    void CheckWritten(int) override {}

    // The header goes out before the content, so info.Size must already be right when Add is
    // called. Content is then copied in blocks of up to 64 KiB until Read gives 0; an empty entry
    // is a header alone.
    void Add(const EntryInfo& info, ByteSource& content) override {
        const LibarchiveEntry entry(Libarchive().archive_entry_new());
        if (!entry) {
            throw std::bad_alloc();
        }
        Libarchive().archive_entry_copy_pathname(entry.get(), info.Name.c_str());
        Libarchive().archive_entry_set_size(entry.get(), static_cast<la_int64_t>(info.Size));
        Libarchive().archive_entry_set_mode(entry.get(), info.Mode);
        Libarchive().archive_entry_set_mtime(entry.get(), info.Modified.tv_sec,
                                             info.Modified.tv_nsec);
        // A mere warning from libarchive is not ARCHIVE_OK either, so it also ends the run.
        if (Libarchive().archive_write_header(Handle.get(), entry.get()) != ARCHIVE_OK) {
            Failed();
        }
        std::vector<char> block(BlockSize);
        while (const std::size_t got = content.Read(block.data(), block.size())) {
            // On success this call returns a byte count rather than ARCHIVE_OK, so a negative
            // result is what marks failure.
            if (Libarchive().archive_write_data(Handle.get(), block.data(), got) < 0) {
                Failed();
            }
        }
    }

    void Finish() override {
        // Closing still writes, since both formats keep their directory of entries at the end; the
        // flush has to follow it.
        if (Libarchive().archive_write_close(Handle.get()) != ARCHIVE_OK) {
            Failed();
        }
        Out.Flush();
    }

private:
    [[noreturn]] void Failed() {
        // The kept exception says why the output file failed, whereas libarchive knows just that
        // its callback did, so the exception goes first.
        if (Sink.Failure) {
            std::rethrow_exception(Sink.Failure);
        }
        FailFromLibarchive(Handle.get(), Out.ArchivePath());
    }

    const ArchiveType Type;
    OutputFile& Out;
    OutputSink Sink;
    // Last, so that it is freed (and may still write) while the sink exists.
    LibarchiveWriterHandle Handle;
};

} // namespace

std::unique_ptr<ArchiveWriter> MakeLibarchiveWriter(const ArchiverOptions& options,
                                                    OutputFile& out) {
    return std::make_unique<LibarchiveWriter>(options, out);
}
