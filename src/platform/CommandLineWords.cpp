/*
 * Turns a raw command line into words in two independent steps. One drops the outer quotes; the
 * other scans once from left to right, gathering characters into a word until a blank outside
 * quotes or the end of the text completes it.
 */
#include "CommandLineWords.h"

std::string StripOuterQuotes(const std::string& line) {
    if (line.empty() || line.front() != '"') {
        return line;
    }
    std::string inner = line.substr(1);
    // The last quote need not end the line: "a b" c becomes a b c.
    const auto last = inner.rfind('"');
    if (last != std::string::npos) {
        inner.erase(last, 1);
    }
    return inner;
}

std::vector<std::string> SplitCommandLineWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;

    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
            ++i;
            continue;
        }
        // Set before the character is looked at, so that a bare "" still yields an empty word.
        inWord = true;
        if (c == '\\') {
            std::size_t run = 0;
            while (i < text.size() && text[i] == '\\') {
                ++run;
                ++i;
            }
            if (i < text.size() && text[i] == '"') {
                // Three backslashes before a quote give one backslash and a literal quote.
                word.append(run / 2, '\\');
                if (run % 2 == 1) {
                    word += '"';
                    ++i;
                }
                // An even run leaves the quote for the next round to toggle.
            } else {
                word.append(run, '\\');
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else {
            word += c;
        }
        ++i;
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}
