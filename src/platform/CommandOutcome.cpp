/*
 * Puts an outcome into words, choosing first by how the command ended, then by its code and
 * message.
 */
#include "CommandOutcome.h"

std::string CommandOutcome::Describe() const {
    switch (How) {
    case Ending::Exited:
        // Status 0 passes over Message, since a successful program may write errors too.
        return Message.empty() || Code == 0 ? "exit status " + std::to_string(Code) : Message;
    case Ending::Signalled:
        return "ended by signal " + std::to_string(Code);
    case Ending::NotStarted:
        if (Code == 127) {
            return Message.empty() ? "program not found" : Message;
        }
        return "could not be started";
    }
    return "unknown";
}
