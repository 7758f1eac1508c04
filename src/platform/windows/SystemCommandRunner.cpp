#include "platform/CommandLineWords.h"
#include "platform/CommandRunner.h"

#include <windows.h>

namespace {

// CreateProcess gets the line as cmd /c would pass it on, but cmd itself is
// left out: it would expand %NAME% even inside quotes, and file names may
// hold such text.
CommandOutcome StartAndWait(std::string line) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? CommandOutcome::NotFound()
                   : CommandOutcome::CouldNotStart();
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return CommandOutcome::Exited(static_cast<int>(code));
}

} // namespace

CommandOutcome SystemCommandRunner::Run(const std::string& line) {
    if (SplitCommandLineWords(StripOuterQuotes(line)).empty()) {
        return CommandOutcome::NotFound();
    }
    return StartAndWait(StripOuterQuotes(line));
}

std::string SystemCommandRunner::ShutdownCommandLine() {
    return "shutdown -s -f -t 120";
}

CommandOutcome SystemCommandRunner::OrderShutdown() {
    return Run(ShutdownCommandLine());
}
