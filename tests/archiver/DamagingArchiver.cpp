// The archiver with a fault put into every new archive after it is written
// and before it is checked: one byte in the middle of the file is flipped,
// as a bad disk, a bad cable or a bug of ours could. The check must catch it.
// With VARNEL_TEST_THROW set, the fault is an exception instead, as a bug
// of ours or of a library could throw: "std" throws a std::logic_error,
// anything else an int.

#include "ArchiverMain.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void FlipTheMiddleByte(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size == 0) {
        return;
    }
    const off_t middle = info.st_size / 2;
    unsigned char byte = 0;
    if (::pread(fd, &byte, 1, middle) == 1) {
        byte ^= 0x5A;
        (void)!::pwrite(fd, &byte, 1, middle);
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* throwing = std::getenv("VARNEL_TEST_THROW");
    return ArchiverMain({argv + 1, argv + argc}, [throwing](int fd) {
        if (throwing == nullptr) {
            FlipTheMiddleByte(fd);
        } else if (std::string(throwing) == "std") {
            throw std::logic_error("a fault planted by the test");
        } else {
            throw 42;
        }
    });
}
