#include "ArchiveUpdate.h"

#include "ArchiveWriter.h"
#include "FileDescriptor.h"
#include "InputFiles.h"
#include "OutputFile.h"
#include "TemporaryArchive.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void AddFile(const InputFile& input, ArchiveWriter& writer) {
    const FileDescriptor file(::open(input.Path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen()) {
        FailWithErrno(input.Path, errno);
    }
    EntryInfo info;
    info.Name = FileNameOf(input.Path);
    info.Size = static_cast<std::uint64_t>(input.Info.st_size);
    info.Mode = input.Info.st_mode;
    info.Modified = input.Info.st_mtim;
    FileSource content(file.Get(), input.Path);
    writer.Add(info, content);
}

void SyncFolder(const std::string& folder) {
    const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsOpen()) {
        ::fsync(dir.Get());
    }
}

mode_t NewArchiveMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void WriteArchive(const ArchiverOptions& options) {
    const std::string& archivePath = options.ArchivePath;
    struct stat archiveInfo {};
    const bool updating = ::stat(archivePath.c_str(), &archiveInfo) == 0;
    if (updating && !S_ISREG(archiveInfo.st_mode)) {
        Fail(archivePath, "exists and is not a file");
    }
    const std::vector<InputFile> inputs =
        CheckInputFiles(options.Files, archivePath, updating ? &archiveInfo : nullptr);

    TemporaryArchive temporary(archivePath,
                               updating ? (archiveInfo.st_mode & 07777) : NewArchiveMode());
    {
        OutputFile out(temporary.Fd(), archivePath);
        const std::unique_ptr<ArchiveWriter> writer = MakeArchiveWriter(options, out);
        if (updating) {
            std::vector<std::string> replaced;
            for (const auto& input : inputs) {
                replaced.push_back(FileNameOf(input.Path));
            }
            writer->KeepOldEntries({-1, archivePath}, replaced);
        }
        for (const auto& input : inputs) {
            AddFile(input, *writer);
        }
        writer->Finish();
        out.Flush();
    }
    temporary.SyncAndClose();
    if (::rename(temporary.Path().c_str(), archivePath.c_str()) != 0) {
        FailWithErrno(archivePath, errno);
    }
    temporary.Keep();
    SyncFolder(FolderOf(archivePath));
}

} // namespace

UpdateResult AddFilesToArchive(const ArchiverOptions& options) {
    try {
        WriteArchive(options);
        return {};
    } catch (const ArchiveError& failure) {
        return {failure.Code, failure.what()};
    } catch (const std::bad_alloc&) {
        return {ExitOutOfMemory, options.ArchivePath + ": not enough memory"};
    }
}
