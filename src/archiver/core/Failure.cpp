#include "Failure.h"

#include <cerrno>
#include <cstring>

void FailWithErrno(const std::string& file, int error) {
    Fail(file, std::strerror(error), error == ENOMEM ? ExitOutOfMemory : ExitFatalError);
}
