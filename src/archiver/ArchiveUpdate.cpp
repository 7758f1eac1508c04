/*
 * Adds files to a zip or 7z archive by writing a complete new archive beside the old one and
 * renaming it into place. The inputs are checked first, then old entries that are not replaced are
 * copied, the new files are added, and the result is synced and renamed. The old archive is only
 * read until that rename, so an earlier failure leaves it as it was. New entries carry the bare
 * file name without folders, and that name decides what they replace. Failures travel up as
 * exceptions, which AddFilesToArchive turns into an exit code and a message.
 */
#include "ArchiveUpdate.h"

#include "ArchiveError.h"
#include "ArchiveWriter.h"
#include "Libarchive.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t ReadBlockSize = 1 << 16;

std::string FileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a.7z" gives ".", "/a.7z" gives "/" and "/x/a.7z" gives "/x".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Owns one open descriptor, with -1 for none. Copying is ruled out because two owners would close
// the same number twice.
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
    // Gives up ownership without closing, so that WriteArchive can call close itself and see
    // whether it failed.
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

// Throws at the first unusable file, before any temporary file exists. archiveInfo is null when
// there is no archive yet.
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
        // Device and inode identify a file whatever path or link leads to it, so the archive is
        // recognised under another name too.
        if (archiveInfo && archiveInfo->st_dev == input.Info.st_dev &&
            archiveInfo->st_ino == input.Info.st_ino) {
            Fail(input.Path, "is the archive itself (" + archivePath + ")");
        }
        // For a/x.txt, b/y.txt, c/x.txt the walk keeps c/x.txt and b/y.txt and passes over
        // a/x.txt. Inserting at the front restores the given order: b/y.txt, c/x.txt. A file
        // passed over here has still been checked.
        if (names.insert(FileName(input.Path)).second) {
            inputs.insert(inputs.begin(), input);
        }
    }
    return inputs;
}

// libarchive may have no text for an error, in which case the system's text for the number stands
// in. Running out of memory keeps its own exit code.
[[noreturn]] void FailReading(struct archive* reader, const std::string& archivePath) {
    const int error = Libarchive().archive_errno(reader);
    const char* text = Libarchive().archive_error_string(reader);
    Fail(archivePath, text ? text : std::strerror(error),
         error == ENOMEM ? ExitOutOfMemory : ExitFatalError);
}

// An entry of the old archive, decompressed by libarchive as it is read.
class OldEntrySource final : public ByteSource {
public:
    OldEntrySource(struct archive* reader, std::string archivePath)
        : Reader(reader), Archive(std::move(archivePath)) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const la_ssize_t got = Libarchive().archive_read_data(Reader, buffer, size);
        if (got < 0) {
            FailReading(Reader, Archive);
        }
        return static_cast<std::size_t>(got);
    }

private:
    // Borrowed from KeepOldEntries. It reads whichever entry the reader stands at, so a source is
    // good only until the next header is read.
    struct archive* Reader;
    std::string Archive;
};

struct ReaderDeleter {
    void operator()(struct archive* a) const { Libarchive().archive_read_free(a); }
};

// Copies every entry of the old archive whose name is not being replaced.
void KeepOldEntries(const std::string& archivePath, ArchiveType type,
                    const std::set<std::string>& replaced, ArchiveWriter& writer) {
    std::unique_ptr<struct archive, ReaderDeleter> reader(Libarchive().archive_read_new());
    // Only the requested format is enabled, so an archive of the other kind is refused instead of
    // being rewritten under the wrong type.
    if (type == ArchiveType::Zip) {
        Libarchive().archive_read_support_format_zip(reader.get());
    } else {
        Libarchive().archive_read_support_format_7zip(reader.get());
    }
    Libarchive().archive_read_support_filter_none(reader.get());
    if (Libarchive().archive_read_open_filename(reader.get(), archivePath.c_str(), ReadBlockSize) !=
        ARCHIVE_OK) {
        Fail(archivePath, std::string("exists and is not a readable ") +
                              (type == ArchiveType::Zip ? "zip" : "7z") + " archive");
    }
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = Libarchive().archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            return;
        }
        // After a warning the header can still be used, so the entry is kept; any other status but
        // success ends the update.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            FailReading(reader.get(), archivePath);
        }
        // The UTF-8 name is null when the stored name cannot be converted; the name as stored is
        // the fallback.
        const char* name = Libarchive().archive_entry_pathname_utf8(entry);
        if (name == nullptr) {
            name = Libarchive().archive_entry_pathname(entry);
        }
        if (name == nullptr || replaced.count(name)) {
            continue;
        }
        EntryInfo info;
        info.Name = name;
        // Some entries do not state their size in advance. Their Size of 0 is then no real length,
        // and SizeKnown tells the writer so.
        info.SizeKnown = Libarchive().archive_entry_size_is_set(entry) != 0;
        info.Size =
            info.SizeKnown ? static_cast<std::uint64_t>(Libarchive().archive_entry_size(entry)) : 0;
        info.Mode = Libarchive().archive_entry_mode(entry);
        // An entry without a stored mode becomes a regular file that its owner can write and
        // everyone can read.
        if (info.Mode == 0) {
            info.Mode = 0100644;
        }
        info.Modified = {Libarchive().archive_entry_mtime(entry),
                         Libarchive().archive_entry_mtime_nsec(entry)};
        OldEntrySource content(reader.get(), archivePath);
        writer.Add(info, content);
    }
}

// Size, mode and time come from the earlier check, while the file is opened only here, so no more
// than one input is open at a time.
void AddFile(const InputFile& input, ArchiveWriter& writer) {
    FileDescriptor file(::open(input.Path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        Fail(input.Path, std::strerror(errno));
    }
    EntryInfo info;
    info.Name = FileName(input.Path);
    info.Size = static_cast<std::uint64_t>(input.Info.st_size);
    info.Mode = input.Info.st_mode;
    info.Modified = input.Info.st_mtim;
    FileSource content(file.Get(), input.Path);
    writer.Add(info, content);
}

// The rename is recorded in the folder, so the folder needs its own sync to make it last through a
// power cut. Failure is ignored because the new archive is already in place.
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
    // The temporary file lies in the archive's own folder because rename cannot cross file
    // systems. For /x/a.7z the name is /x/.a.7z.tmp- and six characters that mkstemp fills in.
    std::string pattern = folder + "/." + FileName(archivePath) + ".tmp-XXXXXX";
    FileDescriptor fd(::mkstemp(pattern.data()));
    if (fd.Get() < 0) {
        Fail(folder, std::string("cannot write here: ") + std::strerror(errno));
    }
    TemporaryFile temp(pattern);
    // The umask can only be read by setting it, so it is put back at once. mkstemp creates files
    // for the owner alone; a new archive gets the usual mode instead, 0644 with a umask of 022,
    // and an updated one keeps its mode.
    const mode_t umaskValue = ::umask(0);
    ::umask(umaskValue);
    ::fchmod(fd.Get(), updating ? (archiveInfo.st_mode & 07777) : (0666 & ~umaskValue));

    {
        // The inner block destroys the writer before the descriptor it writes to is synced and
        // closed.
        const std::unique_ptr<ArchiveWriter> writer =
            MakeArchiveWriter(options, fd.Get(), archivePath);
        if (updating) {
            std::set<std::string> replaced;
            for (const auto& input : inputs) {
                replaced.insert(FileName(input.Path));
            }
            KeepOldEntries(archivePath, options.Type, replaced, *writer);
        }
        for (const auto& input : inputs) {
            AddFile(input, *writer);
        }
        writer->Finish();
    }
    // The data must be on disk before the rename, or a crash could leave the archive's name on
    // incomplete contents. Close is checked too, since some file systems report write errors only
    // then.
    if (::fsync(fd.Get()) != 0 || ::close(fd.Release()) != 0) {
        FailWithErrno(archivePath, errno);
    }
    if (::rename(temp.GetPath().c_str(), archivePath.c_str()) != 0) {
        FailWithErrno(archivePath, errno);
    }
    // Until this point any exception deletes the temporary file; after the rename there is nothing
    // left to remove under that name.
    temp.Keep();
    SyncFolder(folder);
}

} // namespace

void FailWithErrno(const std::string& file, int error) {
    Fail(file, std::strerror(error), error == ENOMEM ? ExitOutOfMemory : ExitFatalError);
}

// Reports archive errors and lack of memory through its result, so callers need not catch either;
// the default result stands for success.
UpdateResult AddFilesToArchive(const ArchiverOptions& options) {
    try {
        WriteArchive(options, ArchiveFilePath(options.ArchiveArgument, options.Type));
        return {};
    } catch (const ArchiveError& failure) {
        return {failure.Code, failure.what()};
    } catch (const std::bad_alloc&) {
        return {ExitOutOfMemory,
                ArchiveFilePath(options.ArchiveArgument, options.Type) + ": not enough memory"};
    }
}
