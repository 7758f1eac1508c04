#pragma once

#include <string>

// A file that must not outlive the run if SIGTERM, SIGINT or SIGHUP ends it:
// the handlers remove it, then let the signal end the process as it would
// have. One file at a time; registering replaces the last.
void InstallInterruptCleanup();
void RemoveOnInterrupt(const std::string& path);
void ForgetOnInterrupt();
