#pragma once

#include <string>

// How one started command ended.
struct CommandOutcome {
    enum class Ending {
        Exited,     // Code holds the exit status
        Signalled,  // Code holds the signal that ended it
        NotStarted, // Code is 127 when the program was not found, else 126
    };

    Ending How = Ending::NotStarted;
    int Code = 127;
    // For a program that ran: the last line it wrote on its standard error,
    // cut to LastLineAtMost bytes. For a program not found: where it was
    // looked for.
    std::string Message;

    static constexpr std::size_t LastLineAtMost = 300;

    static CommandOutcome Exited(int status, std::string lastLine = {}) {
        return {Ending::Exited, status, std::move(lastLine)};
    }
    static CommandOutcome NotFound(std::string where = {}) {
        return {Ending::NotStarted, 127, std::move(where)};
    }
    static CommandOutcome CouldNotStart() { return {Ending::NotStarted, 126, {}}; }

    bool Succeeded() const { return How == Ending::Exited && Code == 0; }
    // A short reason for the user: what the program said last, else how it ended.
    std::string Describe() const;
};
