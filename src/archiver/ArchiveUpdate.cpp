#include "ArchiveUpdate.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t BlockSize = 1 << 16;

struct ArchiveFailure {
    UpdateResult Result;
};

[[noreturn]] void Fail(const std::string& file, const std::string& why, int code = ExitFatalError) {
    throw ArchiveFailure{{code, file + ": " + why}};
}

[[noreturn]] void FailArchive(struct archive* handle, const std::string& file) {
    const int error = archive_errno(handle);
    const char* text = archive_error_string(handle);
    Fail(file, text ? text : std::strerror(error),
         error == ENOMEM ? ExitOutOfMemory : ExitFatalError);
}

std::string FileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

struct ReaderDeleter {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;
using Writer = std::unique_ptr<struct archive, WriterDeleter>;
using Entry = std::unique_ptr<archive_entry, EntryDeleter>;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : Fd(fd) {}
    ~FileDescriptor() {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return Fd; }
    int Release() {
        const int fd = Fd;
        Fd = -1;
        return fd;
    }

private:
    int Fd;
};

// Removes the temporary archive unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : Path(std::move(path)) {}
    ~TemporaryFile() {
        if (!Kept) {
            ::unlink(Path.c_str());
        }
    }
    void Keep() { Kept = true; }
    const std::string& GetPath() const { return Path; }

private:
    std::string Path;
    bool Kept = false;
};

struct InputFile {
    std::string Path;
    struct stat Info {};
};

std::vector<InputFile> CheckInputs(const ArchiverOptions& options, const std::string& archivePath,
                                   const struct stat* archiveInfo) {
    std::vector<InputFile> inputs;
    std::set<std::string> names;
    // Walk backwards so that the last of several files with one name wins.
    for (auto it = options.Files.rbegin(); it != options.Files.rend(); ++it) {
        InputFile input{*it, {}};
        if (::stat(input.Path.c_str(), &input.Info) != 0) {
            Fail(input.Path, std::strerror(errno));
        }
        if (!S_ISREG(input.Info.st_mode)) {
            Fail(input.Path, "not a regular file");
        }
        if (::access(input.Path.c_str(), R_OK) != 0) {
            Fail(input.Path, std::strerror(errno));
        }
        if (archiveInfo && archiveInfo->st_dev == input.Info.st_dev &&
            archiveInfo->st_ino == input.Info.st_ino) {
            Fail(input.Path, "is the archive itself (" + archivePath + ")");
        }
        if (names.insert(FileName(input.Path)).second) {
            inputs.insert(inputs.begin(), input);
        }
    }
    return inputs;
}

void SetCompression(struct archive* writer, const ArchiverOptions& options) {
    const bool store = options.Level == 0 || options.Compression == Method::Copy;
    std::string settings;
    if (options.Type == ArchiveType::Zip) {
        // The zip writer applies options in order, and a level after "store"
        // turns Deflate back on.
        settings = store ? "zip:compression=store"
                         : "zip:compression=deflate,zip:compression-level=" +
                               std::to_string(options.Level);
    } else {
        const char* name = "store";
        switch (store ? Method::Copy : options.Compression) {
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
        settings = std::string("7zip:compression=") + name;
        if (!store) {
            settings += ",7zip:compression-level=" + std::to_string(options.Level);
        }
    }
    if (archive_write_set_options(writer, settings.c_str()) != ARCHIVE_OK) {
        FailArchive(writer, "options");
    }
}

// Errors on either side are the archive's: the old one is read, the new one written.
void CopyData(struct archive* from, struct archive* to, const std::string& archivePath) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(from, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            return;
        }
        if (status != ARCHIVE_OK) {
            FailArchive(from, archivePath);
        }
        if (size > 0 && archive_write_data(to, block, size) < 0) {
            FailArchive(to, archivePath);
        }
    }
}

// Copies every entry of the old archive whose name is not being replaced.
void KeepOldEntries(const std::string& archivePath, ArchiveType type,
                    const std::set<std::string>& replaced, struct archive* writer) {
    Reader reader(archive_read_new());
    if (type == ArchiveType::Zip) {
        archive_read_support_format_zip(reader.get());
    } else {
        archive_read_support_format_7zip(reader.get());
    }
    archive_read_support_filter_none(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), BlockSize) != ARCHIVE_OK) {
        Fail(archivePath, std::string("exists and is not a readable ") +
                              (type == ArchiveType::Zip ? "zip" : "7z") + " archive");
    }
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            return;
        }
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            FailArchive(reader.get(), archivePath);
        }
        const char* name = archive_entry_pathname(entry);
        if (name && replaced.count(name)) {
            continue;
        }
        if (archive_write_header(writer, entry) != ARCHIVE_OK) {
            FailArchive(writer, archivePath);
        }
        CopyData(reader.get(), writer, archivePath);
    }
}

void AddFile(const InputFile& input, struct archive* writer, const std::string& archivePath) {
    FileDescriptor file(::open(input.Path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        Fail(input.Path, std::strerror(errno));
    }
    Entry entry(archive_entry_new());
    archive_entry_copy_stat(entry.get(), &input.Info);
    archive_entry_copy_pathname(entry.get(), FileName(input.Path).c_str());
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK) {
        FailArchive(writer, archivePath);
    }
    std::vector<char> block(BlockSize);
    for (;;) {
        const ssize_t got = ::read(file.Get(), block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(input.Path, std::strerror(errno));
        }
        if (got == 0) {
            return;
        }
        if (archive_write_data(writer, block.data(), static_cast<size_t>(got)) < 0) {
            FailArchive(writer, archivePath);
        }
    }
}

void SyncFolder(const std::string& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) {
        ::fsync(dir.Get());
    }
}

void WriteArchive(const ArchiverOptions& options, const std::string& archivePath) {
    struct stat archiveInfo {};
    const bool updating = ::stat(archivePath.c_str(), &archiveInfo) == 0;
    if (updating && !S_ISREG(archiveInfo.st_mode)) {
        Fail(archivePath, "exists and is not a file");
    }
    const std::vector<InputFile> inputs =
        CheckInputs(options, archivePath, updating ? &archiveInfo : nullptr);

    const std::string folder = FolderOf(archivePath);
    std::string pattern = folder + "/." + FileName(archivePath) + ".tmp-XXXXXX";
    FileDescriptor fd(::mkstemp(pattern.data()));
    if (fd.Get() < 0) {
        Fail(folder, std::string("cannot write here: ") + std::strerror(errno));
    }
    TemporaryFile temp(pattern);
    const mode_t umaskValue = ::umask(0);
    ::umask(umaskValue);
    ::fchmod(fd.Get(), updating ? (archiveInfo.st_mode & 07777) : (0666 & ~umaskValue));

    Writer writer(archive_write_new());
    if (options.Type == ArchiveType::Zip) {
        archive_write_set_format_zip(writer.get());
    } else {
        archive_write_set_format_7zip(writer.get());
    }
    archive_write_add_filter_none(writer.get());
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    SetCompression(writer.get(), options);
    if (archive_write_open_fd(writer.get(), fd.Get()) != ARCHIVE_OK) {
        FailArchive(writer.get(), archivePath);
    }

    if (updating) {
        std::set<std::string> replaced;
        for (const auto& input : inputs) {
            replaced.insert(FileName(input.Path));
        }
        KeepOldEntries(archivePath, options.Type, replaced, writer.get());
    }
    for (const auto& input : inputs) {
        AddFile(input, writer.get(), archivePath);
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        FailArchive(writer.get(), archivePath);
    }
    if (::fsync(fd.Get()) != 0 || ::close(fd.Release()) != 0) {
        Fail(archivePath, std::strerror(errno));
    }
    if (::rename(temp.GetPath().c_str(), archivePath.c_str()) != 0) {
        Fail(archivePath, std::strerror(errno));
    }
    temp.Keep();
    SyncFolder(folder);
}

} // namespace

UpdateResult AddFilesToArchive(const ArchiverOptions& options) {
    try {
        WriteArchive(options, ArchiveFilePath(options.ArchiveArgument, options.Type));
        return {};
    } catch (const ArchiveFailure& failure) {
        return failure.Result;
    } catch (const std::bad_alloc&) {
        return {ExitOutOfMemory, "not enough memory"};
    }
}
