// The escaping of outside text in a message's one line: what stays, what
// is escaped, and that every escaped line reads back to one text only.

#include "text/OneLineText.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// Reads an escaped line back by the rule its header gives.
std::string ReadBack(const std::string& line) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        if (line[i] != '\\') {
            text += line[i];
        } else if (next == '\\' || next == 'n' || next == 't' || next == 'r') {
            text += next == '\\' ? '\\' : next == 'n' ? '\n' : next == 't' ? '\t' : '\r';
            ++i;
        } else if (next == 'x' && i + 3 < line.size()) {
            text += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            text += '\\';
        }
    }
    return text;
}

TEST(OneLineText, ControlsAndInvalidBytesAreEscapedAndValidTextStays) {
    const std::pair<std::string, std::string> cases[] = {
        // valid UTF-8 of every length stays
        {"plain name.txt", "plain name.txt"},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
        // controls
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        // C1 controls and the Unicode line breaks, though valid UTF-8
        {"csi\xc2\x9b", "csi\\xc2\\x9b"},
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
        {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "ls\\xe2\\x80\\xa8ps\\xe2\\x80\\xa9"},
        // invalid UTF-8: stray, cut short, overlong, surrogate, past U+10FFFF
        {"\xff", "\\xff"},
        {"\x80x", "\\x80x"},
        {"cut\xe6\x97", "cut\\xe6\\x97"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xc3\n", "\\xc3\\n"},
        // backslashes: doubled only where they would start an escape
        {"C:\\Users\\ann\\notes.7z", "C:\\Users\\ann\\\\notes.7z"},
        {"a\\b\\", "a\\b\\"},
        {"\\x1b", "\\\\x1b"},
        {"\\\\", "\\\\\\"},
        {"\\\n", "\\\\\\n"},
        {"\\\xff", "\\\\\\xff"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) {
        SCOPED_TRACE(escaped);
        EXPECT_EQ(EscapedForOneLine(text), escaped);
        EXPECT_EQ(ReadBack(escaped), text);
    }
}

TEST(OneLineText, ControlsEscapedKeepsEveryBackslash) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\new\\x64\\a.txt", "C:\\new\\x64\\a.txt"},
        {"already \\x1b escaped\\", "already \\x1b escaped\\"},
        {"raw\x1b[31m\n\xff caf\xc3\xa9", "raw\\x1b[31m\\n\\xff caf\xc3\xa9"},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(ControlsEscaped(text), shown);
    }
}

TEST(OneLineText, AnyBytesGiveOneLineOfPrintableTextThatReadsBackToThem) {
    std::mt19937 random(7);
    // Few distinct bytes, so that backslashes, escape letters, controls and
    // pieces of sequences meet often.
    const std::string alphabet = std::string("\\ntrxa\n\t\r\x1b\x7f\xc2\x9b\xa0\xc3\xa9\xe2\x80\xa8"
                                             "\xf0\x9f\x98\xff\0",
                                             25);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 20000; ++round) {
        std::string text(round % 12, ' ');
        for (char& c : text) {
            c = alphabet[pick(random)];
        }
        const std::string escaped = EscapedForOneLine(text);
        SCOPED_TRACE(escaped);
        ASSERT_EQ(ReadBack(escaped), text);
        for (const char c : escaped) {
            const auto byte = static_cast<unsigned char>(c);
            ASSERT_TRUE(byte >= 0x20 && byte != 0x7f) << "byte " << int(byte);
        }
    }
}

} // namespace
