#include "ExecutableSearch.h"
#include "platform/CommandLineWords.h"
#include "platform/CommandRunner.h"
#include "platform/LastLine.h"
#include "platform/ProgramSearch.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// How often the waiting caller gets the thread back while nothing happens.
constexpr int WaitSliceMilliseconds = 20;

std::string SearchPath() {
    const char* path = std::getenv("PATH");
    return path == nullptr ? std::string() : std::string(path);
}

std::string Joined(const std::vector<std::string>& folders) {
    std::string text;
    for (const auto& folder : folders) {
        text += (text.empty() ? "" : ", ") + folder;
    }
    return text;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : Fd(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return Fd; }
    void Close() {
        if (Fd >= 0) {
            close(Fd);
            Fd = -1;
        }
    }

private:
    int Fd;
};

// The end of a child as a descriptor that poll can wait on, or -1 where the
// kernel has none; then the wait falls back to looking every slice.
int OpenProcessDescriptor(pid_t child) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
    (void)child;
    return -1;
#endif
}

CommandOutcome HowItEnded(int status, const LastLine& said) {
    if (WIFSIGNALED(status)) {
        return {CommandOutcome::Ending::Signalled, WTERMSIG(status), said.Text()};
    }
    return CommandOutcome::Exited(WEXITSTATUS(status), said.Text());
}

// Takes what arrived on the child's standard error, passes it on to ours
// and keeps its last line. False once the pipe has closed.
bool TakeErrors(int fd, LastLine& said) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            said.Feed(buffer, static_cast<std::size_t>(got));
            [[maybe_unused]] const ssize_t passed = write(STDERR_FILENO, buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Starts the program at Path with the words as its argument vector (the
// first word included) and waits for it without holding the thread.
CommandOutcome RunProgram(const std::string& path, const std::vector<std::string>& words,
                          const WhileWaiting& whileWaiting) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const auto& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    // The child's end stays blocking, so that a child that says more than the
    // pipe holds waits for us instead of losing it; only our end must not
    // block, since we also watch for the child's end.
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        return CommandOutcome::CouldNotStart();
    }
    Descriptor errors(errorPipe[0]);
    Descriptor childsEnd(errorPipe[1]);
    const int readFlags = fcntl(errors.Get(), F_GETFL);
    if (readFlags < 0 || fcntl(errors.Get(), F_SETFL, readFlags | O_NONBLOCK) != 0) {
        return CommandOutcome::CouldNotStart();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childsEnd.Get(), STDERR_FILENO);
    pid_t child = 0;
    const int started = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    childsEnd.Close();
    if (started != 0) {
        return CommandOutcome::CouldNotStart();
    }
    Descriptor ended(OpenProcessDescriptor(child));

    LastLine said(CommandOutcome::LastLineAtMost);
    bool errorsOpen = true;
    for (;;) {
        pollfd watched[2] = {{errors.Get(), POLLIN, 0}, {ended.Get(), POLLIN, 0}};
        poll(watched, 2, WaitSliceMilliseconds);
        if (errorsOpen && (watched[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            errorsOpen = TakeErrors(errors.Get(), said);
            if (!errorsOpen) {
                errors.Close();
            }
        }
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            if (errorsOpen) {
                TakeErrors(errors.Get(), said);
            }
            return HowItEnded(status, said);
        }
        if (done < 0 && errno != EINTR) {
            return CommandOutcome::CouldNotStart();
        }
        if (whileWaiting) {
            whileWaiting();
        }
    }
}

} // namespace

CommandOutcome SystemCommandRunner::Run(const std::string& line, const WhileWaiting& whileWaiting) {
    const auto words = SplitCommandLineWords(StripOuterQuotes(line));
    if (words.empty()) {
        return CommandOutcome::NotFound("no program named");
    }
    const std::string own = RunningExecutableFolder();
    const auto program = FindProgram(words.front(), ProgramSearchFolders(own, SearchPath()));
    if (!program) {
        const auto ownFolders = OwnProgramFolders(own);
        return CommandOutcome::NotFound(
            words.front() + " not found " +
            (words.front().find('/') != std::string::npos
                 ? std::string("or not executable")
                 : "in " + (ownFolders.empty() ? "" : Joined(ownFolders) + " or ") + "on PATH"));
    }
    return RunProgram(*program, words, whileWaiting);
}

std::string SystemCommandRunner::ShutdownCommandLine() {
    return "shutdown -P +2";
}

CommandOutcome SystemCommandRunner::OrderShutdown() {
    const auto words = SplitCommandLineWords(ShutdownCommandLine());
    const auto program = FindProgram(words.front(), ShutdownSearchFolders(SearchPath()));
    if (!program) {
        return CommandOutcome::NotFound(words.front() + " not found on PATH, in " +
                                        SystemCommandFolders[0] + " or " + SystemCommandFolders[1]);
    }
    return RunProgram(*program, words, {});
}
