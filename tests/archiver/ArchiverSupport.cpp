/*
 * Chooses the archiver under test, runs it in a given folder and makes the content the tests feed
 * it. The environment is read once, and the path found then decides both what RunArchiver starts
 * and which cases are skipped. The generated text and noise depend only on size and seed, so a
 * failure can be repeated.
 */
#include "ArchiverSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

const std::string& ArchiverPath() {
    static const std::string path = [] {
        // A variable that is set but empty counts as unset.
        const char* chosen = std::getenv("VARNEL_TEST_ARCHIVER");
        return std::string(chosen != nullptr && *chosen != '\0' ? chosen : ARCHIVER_PATH);
    }();
    return path;
}

bool TestingWindowsArchiver() {
    // Any path that differs from the built one is taken for the Windows archiver.
    return ArchiverPath() != ARCHIVER_PATH;
}

std::string WhyNoAddressSpaceLimit() {
    if (TestingWindowsArchiver()) {
        return "prlimit limits Linux processes";
    }
#if defined(__SANITIZE_ADDRESS__)
    return "AddressSanitizer's shadow memory alone is larger than the limit set here";
#elif defined(__SANITIZE_THREAD__)
    return "ThreadSanitizer maps its fixed address ranges, larger than the limit set here";
#else
    return {};
#endif
}

ProcessResult RunArchiver(const std::vector<std::string>& arguments, const std::string& folder,
                          unsigned long fileSizeLimit) {
    std::vector<std::string> words = {ArchiverPath()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return RunCollecting(words, {}, folder, fileSizeLimit);
}

std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The first test asks whether the name begins with the prefix, the second whether .tmp
        // stands anywhere in it.
        if (name.rfind(".varnel-", 0) == 0 || name.find(".tmp") != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

std::string TextLikeContent(std::size_t size, unsigned seed) {
    static const char* const words[] = {"archive ", "queue ",  "level ", "method ",
                                        "folder ",  "batch\n", "file ",  "the "};
    std::string text;
    unsigned state = seed;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        // The middle bits choose the word, since the lowest bits of such a generator repeat after
        // a few steps.
        text += words[(state >> 16) % 8];
    }
    // The last word usually overshoots, so the text is cut to the exact size.
    text.resize(size);
    return text;
}

std::string Noise(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // Adding 1 keeps seed 0 usable: a state of zero would stay zero through the shifts below and
    // yield nothing but zero bytes.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state);
    }
    return bytes;
}

std::string Joined(const ProcessResult& run) {
    return "exit " + std::to_string(run.ExitCode) + "\nstdout: " + run.Output +
           "\nstderr: " + run.Errors;
}

std::size_t TextSource::Read(char* buffer, std::size_t size) {
    // Hands out at most what is left. After the last byte the count is 0, which tells the reader
    // that the content has ended.
    const std::size_t count = std::min(size, Text.size() - Used);
    std::memcpy(buffer, Text.data() + Used, count);
    Used += count;
    return count;
}
