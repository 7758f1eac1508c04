#pragma once

#include "WindowSupport.h"

#include <chrono>
#include <string>
#include <vector>

// Starts the toolkit for real; the benchmarks run under an X server.
bool StartToolkit(int& argc, char** argv);
void StopToolkit();

// Memory of this process from /proc/self/status, in KiB: now and at its peak.
long ResidentKiB();
long PeakResidentKiB();

// Files below a fresh folder: Folders folders of FilesEach one-line files.
std::string MakeTree(const std::string& parent, const std::string& name, int folders,
                     int filesEach);

class Stopwatch {
public:
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    }

private:
    std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
};
