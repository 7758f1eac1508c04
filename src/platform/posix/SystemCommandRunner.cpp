#include "ExecutableSearch.h"
#include "platform/CommandLineWords.h"
#include "platform/CommandRunner.h"
#include "platform/ProgramSearch.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

std::string SearchPath() {
    const char* path = std::getenv("PATH");
    return path == nullptr ? std::string() : std::string(path);
}

// Starts the program at Path with the words as its argument vector (the
// first word included) and waits for it.
CommandOutcome RunProgram(const std::string& path, const std::vector<std::string>& words) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const auto& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return CommandOutcome::CouldNotStart();
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return CommandOutcome::CouldNotStart();
        }
    }
    if (WIFSIGNALED(status)) {
        return {CommandOutcome::Ending::Signalled, WTERMSIG(status)};
    }
    return CommandOutcome::Exited(WEXITSTATUS(status));
}

} // namespace

CommandOutcome SystemCommandRunner::Run(const std::string& line) {
    const auto words = SplitCommandLineWords(StripOuterQuotes(line));
    if (words.empty()) {
        return CommandOutcome::NotFound();
    }
    const auto program =
        FindProgram(words.front(), ProgramSearchFolders(RunningExecutableFolder(), SearchPath()));
    if (!program) {
        return CommandOutcome::NotFound();
    }
    return RunProgram(*program, words);
}

std::string SystemCommandRunner::ShutdownCommandLine() {
    return "shutdown -P +2";
}

CommandOutcome SystemCommandRunner::OrderShutdown() {
    const auto words = SplitCommandLineWords(ShutdownCommandLine());
    const auto program = FindProgram(words.front(), SplitSearchPath(SearchPath()));
    if (!program) {
        return CommandOutcome::NotFound();
    }
    return RunProgram(*program, words);
}
