/*
 * Runs 7zz as a child process and turns the text of its listing into sorted entries and a string
 * of complaints. ListWith7zz has Run7zz collect everything the child prints, then reads it line by
 * line, each Size or Folder line filling in the entry begun by the latest Path line. A child that
 * cannot be started ends the run through ReportFinding, while one that fails or dies is returned
 * as a complaint.
 */
#include "IndependentListing.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

extern char** environ;

// Size and the folder flag break ties between equal paths, so sorted listings of the same entries
// match whatever order they were read in.
bool ListedEntry::operator<(const ListedEntry& other) const {
    return std::tie(Path, Size, IsFolder) < std::tie(other.Path, other.Size, other.IsFolder);
}

bool ListedEntry::operator==(const ListedEntry& other) const {
    return std::tie(Path, Size, IsFolder) == std::tie(other.Path, other.Size, other.IsFolder);
}

namespace {

// Status is the raw value from waitpid, to be read with WIFEXITED and its kin.
struct Output {
    std::string Text;
    int Status = 0;
};

Output Run7zz(const std::string& path, const std::string& type) {
    const std::string typeSwitch = "-t" + type;
    // A wrong password, so that an encrypted header fails at once rather
    // than waiting for one.
    std::vector<std::string> words = {"7zz", "l", "-slt", typeSwitch, "-pnot-the-password",
                                      "--",  path};
    // These pointers lead into the strings of words, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ReportFinding(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Should 7zz ask for input, it reads end of file instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "7zz", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        ReportFinding(std::string("starting 7zz: ") + std::strerror(spawned));
    }
    Output output;
    char buffer[4096];
    ssize_t got = 0;
    // Reading ends only once no write end is open, hence the parent's close above. It comes before
    // waitpid because a child facing a full pipe would never exit.
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno != EINTR) {
            break;
        }
        if (got > 0) {
            output.Text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(pipeEnds[0]);
    while (::waitpid(child, &output.Status, 0) < 0 && errno == EINTR) {
    }
    return output;
}

bool StartsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

IndependentListing ListWith7zz(const std::string& path, const std::string& type) {
    const Output output = Run7zz(path, type);
    IndependentListing listing;
    // Death by a signal is reported as a shell would: signal 11 gives 139.
    if (!WIFEXITED(output.Status) || WEXITSTATUS(output.Status) != 0) {
        listing.Complaints =
            "7zz exited with " +
            std::to_string(WIFEXITED(output.Status) ? WEXITSTATUS(output.Status)
                                                    : 128 + WTERMSIG(output.Status)) +
            "; ";
    }
    std::istringstream lines(output.Text);
    std::string line;
    bool inEntries = false;
    bool inComplaint = false; // the lines under a heading say what was wrong
    while (std::getline(lines, line)) {
        if (line == "ERRORS:" || line == "WARNINGS:" || StartsWith(line, "Errors:") ||
            StartsWith(line, "Warnings:")) {
            listing.Complaints += line + " ";
            inComplaint = true;
            continue;
        }
        // An empty line, a "name = value" line or the dashes end the complaint, and that line is
        // then parsed as usual.
        if (inComplaint && !line.empty() && line.find(" = ") == std::string::npos &&
            line != "----------") {
            listing.Complaints += line + "; ";
            continue;
        }
        inComplaint = false;
        // Before the dashes stand the archive's own properties, whose Path line must not become an
        // entry.
        if (line == "----------") {
            inEntries = true;
        } else if (inEntries && StartsWith(line, "Path = ")) {
            listing.Entries.push_back({line.substr(7), 0, false});
        } else if (inEntries && !listing.Entries.empty() && StartsWith(line, "Size = ")) {
            // "Size = " is seven characters long; an empty value gives 0.
            listing.Entries.back().Size = std::strtoull(line.c_str() + 7, nullptr, 10);
        } else if (inEntries && !listing.Entries.empty() && line == "Folder = +") {
            listing.Entries.back().IsFolder = true;
        }
    }
    std::sort(listing.Entries.begin(), listing.Entries.end());
    return listing;
}
