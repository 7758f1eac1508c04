#include "InterruptCleanup.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// Written before the flag is raised and only read by the handler, so that
// the handler never sees half a path.
char PendingPath[PATH_MAX];
volatile std::sig_atomic_t HavePending = 0;

extern "C" void RemovePendingAndEnd(int signal) {
    if (HavePending) {
        ::unlink(PendingPath);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void InstallInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = RemovePendingAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void RemoveOnInterrupt(const std::string& path) {
    HavePending = 0;
    if (path.size() >= sizeof PendingPath) {
        return;
    }
    std::memcpy(PendingPath, path.c_str(), path.size() + 1);
    HavePending = 1;
}

void ForgetOnInterrupt() {
    HavePending = 0;
}
