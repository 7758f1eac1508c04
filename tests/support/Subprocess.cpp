/*
 * Starts programs with fork and exec, without a shell, and captures what they print through pipes.
 * RunCollecting blocks until both streams close and the child is reaped, while BackgroundProcess
 * keeps the child and a non-blocking pipe so that a test can poll it. Both children end up in
 * ExecOrExit. The pipes are close-on-exec, so of their ends only the copies on standard output and
 * error reach the program.
 */
#include "Subprocess.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// In a forked child: becomes the program, or ends as a shell would for a missing one.
[[noreturn]] void ExecOrExit(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const auto& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    // execvp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

} // namespace

ProcessResult RunCollecting(const std::vector<std::string>& words,
                            const std::vector<std::string>& environment, const std::string& folder,
                            unsigned long fileSizeLimit) {
    ProcessResult result;
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        if (fileSizeLimit > 0) {
            // Ignored, the signal turns into EFBIG, which the program sees as a full disk.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        for (const auto& entry : environment) {
            putenv(const_cast<char*>(entry.c_str()));
        }
        ExecOrExit(words);
    }
    // The parent has to drop its write ends, or the reads below would never see end of file and
    // the loop would not finish.
    close(out[1]);
    close(err[1]);
    // Both pipes are polled together, since draining one first could leave the child blocked on
    // the other once that is full.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buffer[8192];
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    close(fds[i].fd);
                    // poll skips negative descriptors, so a closed stream keeps its slot while the
                    // other is read.
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? result.Output : result.Errors).append(buffer, got);
                }
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& words) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    Child = fork();
    if (Child == 0) {
        dup2(out[1], 1);
        ExecOrExit(words);
    }
    close(out[1]);
    OutputPipe = out[0];
    fcntl(OutputPipe, F_SETFL, O_NONBLOCK);
}

BackgroundProcess::~BackgroundProcess() {
    if (Child > 0 && !Finished()) {
        kill(Child, SIGKILL);
        waitpid(Child, nullptr, 0);
    }
    if (OutputPipe >= 0) {
        close(OutputPipe);
    }
}

bool BackgroundProcess::Finished() {
    if (!Ended && Child > 0) {
        int status = 0;
        // WNOHANG gives 0 while the child still runs. Once it is reaped, Ended keeps the
        // destructor from signalling a process number the system may have reused.
        if (waitpid(Child, &status, WNOHANG) == Child) {
            Ended = true;
            Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    return Ended;
}

const std::string& BackgroundProcess::Output() {
    char buffer[4096];
    ssize_t got;
    // The descriptor is non-blocking, so this stops at an empty pipe as well as at end of file.
    while (OutputPipe >= 0 && (got = read(OutputPipe, buffer, sizeof buffer)) > 0) {
        Collected.append(buffer, static_cast<std::size_t>(got));
    }
    return Collected;
}
