/*
 * Starts programs through CreateProcessA and blocks until they end, turning the result into a
 * CommandOutcome. A whole line and a path with separate words both end up in the same
 * start-and-wait helper. The shutdown is an ordinary line that takes the first of these ways.
 */
#ifdef _WIN32

#include "CommandLineWords.h"
#include "CommandProcessor.h"

#include <windows.h>

namespace {

// CreateProcess gets the line as cmd /c would pass it on, but cmd itself is
// left out: it would expand %NAME% even inside quotes, and file names may
// hold such text.
CommandOutcome StartAndWait(std::string line) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no application name given, the system takes the program from the line's first word. The
    // call wants a writable buffer, hence the line passed by value.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? CommandOutcome::NotFound()
                   : CommandOutcome::CouldNotStart();
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    // The exit code can only be read while the process handle is open.
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return CommandOutcome::Exited(static_cast<int>(code));
}

std::string QuotedWord(const std::string& word) {
    return word.find_first_of(" \t\"") == std::string::npos ? word : "\"" + word + "\"";
}

} // namespace

CommandOutcome RunCommandLine(const std::string& line) {
    // The words serve only this test for an empty line; the started program receives the line
    // unsplit.
    if (SplitCommandLineWords(StripOuterQuotes(line)).empty()) {
        return CommandOutcome::NotFound();
    }
    return StartAndWait(StripOuterQuotes(line));
}

CommandOutcome RunProgram(const std::string& path, const std::vector<std::string>& words) {
    std::string line = QuotedWord(path);
    // Starts at 1 because path already stands in for words[0].
    for (std::size_t i = 1; i < words.size(); ++i) {
        line += " " + QuotedWord(words[i]);
    }
    return StartAndWait(line);
}

std::string ShutdownCommandLine() {
    return "shutdown -s -f -t 120";
}

CommandOutcome OrderSystemShutdown() {
    return RunCommandLine(ShutdownCommandLine());
}

#endif
