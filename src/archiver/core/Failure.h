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

// An archive that cannot be accounted for, byte for byte:
// "ARCHIVE is damaged: what is wrong".
[[noreturn]] inline void FailDamaged(const std::string& archive, const std::string& why) {
    throw ArchiveError(ExitFatalError, archive + " is damaged: " + why);
}

// An error number beyond the C library's: another program has the file open
// and shares it with no one (Windows' sharing violation), which the C
// library would call a permission that is denied.
inline constexpr int ErrorHeldOpenElsewhere = 0x10000;

// What an error number means for a file: the C library's text, or this
// program's own for its own numbers.
std::string ErrorText(const std::string& file, int error);

// Fails with ErrorText; running out of memory gets its own exit code.
[[noreturn]] void FailWithErrno(const std::string& file, int error);

// Fails with what went wrong while a new archive was checked, as the check's
// own finding: "the new archive failed its check: ..."; running out of
// memory stays what it is.
[[noreturn]] void FailTheCheck(const std::string& file, const ArchiveError& failure);
