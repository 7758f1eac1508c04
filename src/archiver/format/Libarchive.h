#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <string>

// libarchive, loaded only when a run needs it: for PPMd, which only it
// encodes and decodes here. Most runs write a new archive with our own
// writers, and starting without libarchive and the libraries it pulls in
// saves more than a millisecond per archive.
#define VARNEL_LIBARCHIVE_FUNCTIONS(X)                                                             \
    X(archive_entry_copy_pathname)                                                                 \
    X(archive_entry_free)                                                                          \
    X(archive_entry_new)                                                                           \
    X(archive_entry_set_mode)                                                                      \
    X(archive_entry_set_size)                                                                      \
    X(archive_errno)                                                                               \
    X(archive_error_string)                                                                        \
    X(archive_read_data)                                                                           \
    X(archive_read_free)                                                                           \
    X(archive_read_new)                                                                            \
    X(archive_read_next_header)                                                                    \
    X(archive_read_open_fd)                                                                        \
    X(archive_read_support_filter_none)                                                            \
    X(archive_read_support_format_7zip)                                                            \
    X(archive_write_add_filter_none)                                                               \
    X(archive_write_close)                                                                         \
    X(archive_write_data)                                                                          \
    X(archive_write_free)                                                                          \
    X(archive_write_header)                                                                        \
    X(archive_write_new)                                                                           \
    X(archive_write_open_fd)                                                                       \
    X(archive_write_set_bytes_in_last_block)                                                       \
    X(archive_write_set_format_7zip)                                                               \
    X(archive_write_set_options)

struct LibarchiveApi {
#define VARNEL_LIBARCHIVE_POINTER(name) decltype(&::name) name = nullptr;
    VARNEL_LIBARCHIVE_FUNCTIONS(VARNEL_LIBARCHIVE_POINTER)
#undef VARNEL_LIBARCHIVE_POINTER
};

// Loads libarchive on first use; fails the run if it is not installed.
const LibarchiveApi& Libarchive();

// Fails the run with libarchive's last error on the handle, naming the file.
[[noreturn]] void FailFromLibarchive(struct archive* handle, const std::string& file);

struct LibarchiveReadDeleter {
    void operator()(struct archive* handle) const { Libarchive().archive_read_free(handle); }
};
struct LibarchiveWriteDeleter {
    void operator()(struct archive* handle) const { Libarchive().archive_write_free(handle); }
};
struct LibarchiveEntryDeleter {
    void operator()(archive_entry* entry) const { Libarchive().archive_entry_free(entry); }
};
using LibarchiveReader = std::unique_ptr<struct archive, LibarchiveReadDeleter>;
using LibarchiveWriterHandle = std::unique_ptr<struct archive, LibarchiveWriteDeleter>;
using LibarchiveEntry = std::unique_ptr<archive_entry, LibarchiveEntryDeleter>;
