#pragma once

#include <stdexcept>
#include <string>

// The archiver's exit codes, as users of such tools know them.
enum ExitCode : int {
    ExitSuccess = 0,
    ExitWarning = 1, // the archive was written, but with something to say
    ExitFatalError = 2,
    ExitCommandLineError = 7,
    ExitOutOfMemory = 8,
};

// A failure that ends the run: the exit code and one line naming the file.
class ArchiveError : public std::runtime_error {
public:
    ArchiveError(int code, const std::string& message) : std::runtime_error(message), Code(code) {}
    const int Code;
};

[[noreturn]] inline void Fail(const std::string& file, const std::string& why,
                              int code = ExitFatalError) {
    throw ArchiveError(code, file + ": " + why);
}

// Fails with the text of the C library's error number; running out of memory
// gets its own exit code.
[[noreturn]] void FailWithErrno(const std::string& file, int error);

// Fails with what went wrong while a new archive was checked, as the check's
// own finding: "the new archive failed its check: ..."; running out of
// memory stays what it is.
[[noreturn]] void FailTheCheck(const std::string& file, const ArchiveError& failure);
