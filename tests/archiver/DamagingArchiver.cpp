// The archiver with a fault put into every new archive after it is written
// and before it is checked: one byte in the middle of the file is flipped,
// as a bad disk, a bad cable or a bug of ours could. The check must catch it.

#include "ArchiverMain.h"

#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    return ArchiverMain({argv + 1, argv + argc}, [](int fd) {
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
    });
}
