// The archiver as shipped, but it also prints how long the check of the new
// archive took against the whole run: "check S of T seconds".

#include "ArchiverMain.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    Clock::time_point checking = started;
    const int code =
        ArchiverMain({argv + 1, argv + argc}, [&checking](int) { checking = Clock::now(); });
    const Clock::time_point ended = Clock::now();
    const std::chrono::duration<double> check = ended - checking;
    const std::chrono::duration<double> whole = ended - started;
    std::fprintf(stderr, "check %.3f of %.3f seconds\n", check.count(), whole.count());
    return code;
}
