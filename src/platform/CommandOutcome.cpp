#include "CommandOutcome.h"

std::string CommandOutcome::Describe() const {
    switch (How) {
    case Ending::Exited:
        return "exit status " + std::to_string(Code);
    case Ending::Signalled:
        return "ended by signal " + std::to_string(Code);
    case Ending::NotStarted:
        return Code == 127 ? "program not found" : "could not be started";
    }
    return "unknown";
}
