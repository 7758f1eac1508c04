#include "platform/CommandLineWords.h"
#include "platform/CommandRunner.h"
#include "platform/LastLine.h"

#include <windows.h>

namespace {

// How often the waiting caller gets the thread back while nothing happens.
constexpr DWORD WaitSliceMilliseconds = 20;

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : Value(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return Value; }
    HANDLE* Receive() { return &Value; }
    void Close() {
        if (Value != nullptr && Value != INVALID_HANDLE_VALUE) {
            CloseHandle(Value);
        }
        Value = nullptr;
    }

private:
    HANDLE Value;
};

// Takes what is waiting in the pipe without blocking, and keeps its last line.
void TakeErrors(HANDLE pipe, LastLine& said) {
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, waiting < sizeof buffer ? waiting : sizeof buffer, &got,
                      nullptr) ||
            got == 0) {
            return;
        }
        said.Feed(buffer, got);
    }
}

// CreateProcess gets the line as cmd /c would pass it on, but cmd itself is
// left out: it would expand %NAME% even inside quotes, and file names may
// hold such text.
CommandOutcome StartAndWait(std::string line, const std::string& program,
                            const WhileWaiting& whileWaiting) {
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    Handle errors;
    Handle childsEnd;
    if (!CreatePipe(errors.Receive(), childsEnd.Receive(), &inheritable, 0) ||
        !SetHandleInformation(errors.Get(), HANDLE_FLAG_INHERIT, 0)) {
        return CommandOutcome::CouldNotStart();
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = childsEnd.Get();
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? CommandOutcome::NotFound(program +
                                              " not found beside Varnel, in the current folder, "
                                              "the system folders or on PATH")
                   : CommandOutcome::CouldNotStart();
    }
    childsEnd.Close();
    Handle thread(process.hThread);
    Handle child(process.hProcess);

    LastLine said(CommandOutcome::LastLineAtMost);
    while (WaitForSingleObject(child.Get(), WaitSliceMilliseconds) == WAIT_TIMEOUT) {
        TakeErrors(errors.Get(), said);
        if (whileWaiting) {
            whileWaiting();
        }
    }
    TakeErrors(errors.Get(), said);
    DWORD code = 0;
    GetExitCodeProcess(child.Get(), &code);
    return CommandOutcome::Exited(static_cast<int>(code), said.Text());
}

} // namespace

CommandOutcome SystemCommandRunner::Run(const std::string& line, const WhileWaiting& whileWaiting) {
    const auto words = SplitCommandLineWords(StripOuterQuotes(line));
    if (words.empty()) {
        return CommandOutcome::NotFound("no program named");
    }
    return StartAndWait(StripOuterQuotes(line), words.front(), whileWaiting);
}

std::string SystemCommandRunner::ShutdownCommandLine() {
    return "shutdown -s -f -t 120";
}

CommandOutcome SystemCommandRunner::OrderShutdown() {
    return Run(ShutdownCommandLine(), {});
}
