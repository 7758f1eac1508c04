// Stands in for a program in tests: appends the path it was started from and
// its argument vector to the file named by VARNEL_RECORD, one a line, with an
// empty line after each run. Then it writes VARNEL_RECORD_STDERR_FILLER bytes
// of numbered lines (if set) and VARNEL_RECORD_STDERR (if set) to its
// standard error, sleeps VARNEL_RECORD_SLEEP_MS milliseconds (if set) and
// exits with VARNEL_RECORD_EXIT (0 by default). A test that must act while
// it runs names two files: VARNEL_RECORD_STARTED, created once it has
// recorded, and VARNEL_RECORD_HOLD_UNTIL, which it waits for (a minute at
// most) before it exits. Installed under several names (a fake archiver, a
// fake shutdown) by the tests.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* record = std::getenv("VARNEL_RECORD");
    if (record != nullptr) {
        if (FILE* file = std::fopen(record, "ab")) {
            char self[4096] = {};
            if (readlink("/proc/self/exe", self, sizeof self - 1) < 0) {
                self[0] = '?';
            }
            std::fprintf(file, "%s\n", self);
            for (int i = 0; i < argc; ++i) {
                std::fprintf(file, "%s\n", argv[i]);
            }
            std::fputs("\n", file);
            std::fclose(file);
        }
    }
    if (const char* started = std::getenv("VARNEL_RECORD_STARTED")) {
        const int fd = ::open(started, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (const char* release = std::getenv("VARNEL_RECORD_HOLD_UNTIL")) {
        struct stat info {};
        const timespec slice{0, 10 * 1000000};
        for (int waited = 0; waited < 6000 && ::stat(release, &info) != 0; ++waited) {
            nanosleep(&slice, nullptr);
        }
    }
    if (const char* filler = std::getenv("VARNEL_RECORD_STDERR_FILLER")) {
        long left = std::atol(filler);
        for (long line = 0; left > 0; ++line) {
            char text[64];
            const int length = std::snprintf(text, sizeof text, "filler line %09ld\n", line);
            const long written = length < left ? length : left;
            if (std::fwrite(text, 1, static_cast<std::size_t>(written), stderr) !=
                static_cast<std::size_t>(written)) {
                return 99;
            }
            left -= written;
        }
    }
    if (const char* errors = std::getenv("VARNEL_RECORD_STDERR")) {
        std::fputs(errors, stderr);
    }
    if (const char* sleep = std::getenv("VARNEL_RECORD_SLEEP_MS")) {
        const long milliseconds = std::atol(sleep);
        const timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
        nanosleep(&pause, nullptr);
    }
    const char* code = std::getenv("VARNEL_RECORD_EXIT");
    return code ? std::atoi(code) : 0;
}
