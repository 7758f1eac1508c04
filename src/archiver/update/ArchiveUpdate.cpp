#include "ArchiveUpdate.h"

#include "ArchiveLock.h"
#include "ArchiveWriter.h"
#include "FileDescriptor.h"
#include "FileIo.h"
#include "InputFiles.h"
#include "InterruptCleanup.h"
#include "OpenFile.h"
#include "OutputFile.h"
#include "TemporaryArchive.h"

#include <cstring>
#include <exception>
#include <new>

namespace {

bool SameVersion(const FileStatus& before, const FileStatus& after) {
    return before.Size == after.Size && before.Modified.tv_sec == after.Modified.tv_sec &&
           before.Modified.tv_nsec == after.Modified.tv_nsec;
}

// Returns whether the file changed while it was read: what was read is
// archived all the same, as a warning and not a failure.
bool AddFile(const InputFile& input, ArchiveWriter& writer) {
    int error = 0;
    const FileDescriptor file = OpenForReading(input.Path, error);
    if (!file.IsOpen()) {
        FailWithErrno(input.Path, error);
    }
    EntryInfo info;
    info.Name = FileNameOf(input.Path);
    info.Size = input.Info.Size;
    info.Mode = input.Info.Mode;
    info.Modified = input.Info.Modified;
    FileSource content(file.Get(), input.Path, input.Info.Size);
    writer.Add(info, content);
    return !SameVersion(input.Info, StatusOfFile(file.Get(), input.Path));
}

// A read-only archive is refused rather than replaced behind its owner's
// back; a run as root would otherwise replace it whatever its mode says.
void RefuseReadOnly(const std::string& archivePath, const FileStatus& info) {
    if ((info.Mode & 0222) == 0) {
        Fail(archivePath, "is read-only; it was left as it is");
    }
    const int error = CheckWritable(archivePath);
    if (error != 0) {
        Fail(archivePath, ErrorText(archivePath, error) + "; it was left as it is");
    }
}

void WriteArchive(const ArchiverOptions& options, const BeforeCheck& beforeCheck,
                  std::vector<std::string>& changed) {
    const std::string& archivePath = options.ArchivePath;
    ArchiveLock lock(archivePath);
    const bool replacing = lock.ArchiveExists();
    if (replacing) {
        RefuseReadOnly(archivePath, lock.ArchiveInfo());
    }
    const std::vector<InputFile> inputs =
        CheckInputFiles(options.Files, archivePath, replacing ? &lock.ArchiveInfo() : nullptr);

    TemporaryArchive temporary(archivePath,
                               replacing ? (lock.ArchiveInfo().Mode & 07777) : NewFileMode());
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
            if (AddFile(input, *writer)) {
                changed.push_back(input.Path);
            }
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
        lock.ReadyForReplacing();
    }
    temporary.MoveIntoPlace(replacing);
    if (replacing) {
        FlushFolder(FolderOf(archivePath));
    }
}

} // namespace

UpdateResult AddFilesToArchive(const ArchiverOptions& options, const BeforeCheck& beforeCheck) {
    InstallInterruptCleanup();
    try {
        std::vector<std::string> changed;
        WriteArchive(options, beforeCheck, changed);
        UpdateResult result;
        for (const auto& path : changed) {
            result.Code = ExitWarning;
            result.Warnings.push_back(
                path + ": changed while it was being compressed; its archive holds what was read");
        }
        return result;
    } catch (const ArchiveError& failure) {
        return {failure.Code, failure.what(), {}};
    } catch (const std::bad_alloc&) {
        return {ExitOutOfMemory, options.ArchivePath + ": not enough memory", {}};
    } catch (const std::exception& failure) {
        // A fault of ours or of a library, not the input's: still one line
        // and the old archive as it was, rather than an abort.
        return {ExitFatalError,
                options.ArchivePath + ": the run failed unexpectedly: " + failure.what(),
                {}};
    } catch (...) {
        return {ExitFatalError, options.ArchivePath + ": the run failed unexpectedly", {}};
    }
}
