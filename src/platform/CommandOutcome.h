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

    static CommandOutcome Exited(int status) { return {Ending::Exited, status}; }
    static CommandOutcome NotFound() { return {Ending::NotStarted, 127}; }
    static CommandOutcome CouldNotStart() { return {Ending::NotStarted, 126}; }

    bool Succeeded() const { return How == Ending::Exited && Code == 0; }
    std::string Describe() const;
};
