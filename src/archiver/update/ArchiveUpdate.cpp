#include "ArchiveUpdate.h"

#include "ArchiveLock.h"
#include "ArchiveWriter.h"
#include "FileDescriptor.h"
#include "InputFiles.h"
#include "InterruptCleanup.h"
#include "OutputFile.h"
#include "TemporaryArchive.h"

#include <cerrno>
#include <cstring>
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

// A read-only archive is refused rather than replaced behind its owner's
// back; a run as root would otherwise replace it whatever its mode says.
void RefuseReadOnly(const std::string& archivePath, const struct stat& info) {
    if ((info.st_mode & 0222) == 0) {
        Fail(archivePath, "is read-only; it was left as it is");
    }
    if (::access(archivePath.c_str(), W_OK) != 0) {
        Fail(archivePath, std::string(std::strerror(errno)) + "; it was left as it is");
    }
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

void WriteArchive(const ArchiverOptions& options, const BeforeCheck& beforeCheck) {
    const std::string& archivePath = options.ArchivePath;
    const ArchiveLock lock(archivePath);
    const bool replacing = lock.ArchiveExists();
    if (replacing) {
        RefuseReadOnly(archivePath, lock.ArchiveInfo());
    }
    const std::vector<InputFile> inputs =
        CheckInputFiles(options.Files, archivePath, replacing ? &lock.ArchiveInfo() : nullptr);

    TemporaryArchive temporary(archivePath,
                               replacing ? (lock.ArchiveInfo().st_mode & 07777) : NewArchiveMode());
    {
        OutputFile out(temporary.Fd(), archivePath);
        const std::unique_ptr<ArchiveWriter> writer = MakeArchiveWriter(options, out);
        if (replacing) {
            std::vector<std::string> replaced;
            for (const auto& input : inputs) {
                replaced.push_back(FileNameOf(input.Path));
            }
            writer->KeepOldEntries({lock.ArchiveFd(), archivePath}, replaced);
        }
        for (const auto& input : inputs) {
            AddFile(input, *writer);
        }
        writer->Finish();
        out.Flush();
        if (beforeCheck) {
            beforeCheck(temporary.Fd());
        }
        writer->CheckWritten(temporary.Fd());
    }
    // Only an old archive needs the new one on the disk before it goes; a
    // new archive replaces nothing, and its input is still there.
    if (replacing) {
        temporary.Sync();
    }
    temporary.MoveIntoPlace(replacing);
    if (replacing) {
        SyncFolder(FolderOf(archivePath));
    }
}

} // namespace

UpdateResult AddFilesToArchive(const ArchiverOptions& options, const BeforeCheck& beforeCheck) {
    InstallInterruptCleanup();
    try {
        WriteArchive(options, beforeCheck);
        return {};
    } catch (const ArchiveError& failure) {
        return {failure.Code, failure.what()};
    } catch (const std::bad_alloc&) {
        return {ExitOutOfMemory, options.ArchivePath + ": not enough memory"};
    }
}
