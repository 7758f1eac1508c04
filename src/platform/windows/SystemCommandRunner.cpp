#include "platform/CommandLineWords.h"
#include "platform/CommandRunner.h"
#include "platform/FileStamp.h"
#include "platform/LastLine.h"
#include "platform/windows/WideText.h"

#include <vector>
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

std::wstring OwnFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

std::wstring EnvironmentValue(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

std::vector<std::string> PathFolders() {
    std::vector<std::string> folders;
    const std::string path = CodePageFromWide(EnvironmentValue(L"PATH").c_str());
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find(';', start);
        std::string folder = path.substr(start, end == std::string::npos ? end : end - start);
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        // A relative entry would be the current folder again, in another form.
        const bool absolute =
            (folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) ||
            folder.compare(0, 2, "\\\\") == 0;
        if (absolute) {
            folders.push_back(folder);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return folders;
}

struct FoundProgram {
    std::string Path; // empty when not found
    std::string Where;
};

// CreateProcess would look in the current folder before the system's: a file
// left in Downloads would run with the user's rights. So a program named
// without a folder is looked for here, beside Varnel and then on PATH, and
// started by its full path.
FoundProgram FindProgram(const std::string& program) {
    if (program.find_first_of("\\/:") != std::string::npos) {
        return {program, program};
    }
    const std::string own = CodePageFromWide(OwnFolder().c_str());
    std::vector<std::string> folders;
    if (!own.empty()) {
        folders.push_back(own);
    }
    for (auto& folder : PathFolders()) {
        folders.push_back(std::move(folder));
    }
    for (const auto& folder : folders) {
        const std::string candidate = folder + "\\" + program;
        if (StampOfFile(candidate).Exists) {
            return {candidate, {}};
        }
    }
    return {{},
            program + " not found beside Varnel (" + (own.empty() ? "?" : own) +
                ") or on PATH, and not looked for in the current folder"};
}

// CreateProcess gets the line as cmd /c would pass it on, but cmd itself is
// left out: it would expand %NAME% even inside quotes, and file names may
// hold such text. The program is named apart, by its full path, so that the
// system searches nowhere.
CommandOutcome StartAndWait(const std::string& line, const std::string& programPath,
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
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = childsEnd.Get();
    PROCESS_INFORMATION process{};
    const std::wstring application = WideFromCodePage(programPath);
    std::wstring commandLine = WideFromCodePage(line);
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? CommandOutcome::NotFound(programPath + " could not be found")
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
    const FoundProgram found = FindProgram(words.front());
    if (found.Path.empty()) {
        return CommandOutcome::NotFound(found.Where);
    }
    return StartAndWait(StripOuterQuotes(line), found.Path, whileWaiting);
}

std::string SystemCommandRunner::ShutdownCommandLine() {
    return "shutdown -s -f -t 120";
}

// The system's own shutdown.exe by its full path, never one that happens to
// lie beside Varnel or in the current folder.
CommandOutcome SystemCommandRunner::OrderShutdown() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return CommandOutcome::NotFound("the system folder is not known");
    }
    const std::string program = CodePageFromWide(folder) + "\\shutdown.exe";
    if (!StampOfFile(program).Exists) {
        return CommandOutcome::NotFound(program + " not found");
    }
    return StartAndWait(ShutdownCommandLine(), program, {});
}
