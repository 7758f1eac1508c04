// The escaping of outside text in a message's one line: what stays and what
// is escaped, and that no bytes at all can give more than one printable line.

#include "text/OneLineText.h"

#include <gtest/gtest.h>
#include <random>

namespace {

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
        // backslashes stay, Windows paths read as they are
        {"C:\\Users\\ann\\notes.7z", "C:\\Users\\ann\\notes.7z"},
        {"C:\\new\\x64\\tmp\\", "C:\\new\\x64\\tmp\\"},
        {"already \\x1b escaped", "already \\x1b escaped"},
        {"\\\n", "\\\\n"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) {
        SCOPED_TRACE(escaped);
        EXPECT_EQ(ControlsEscaped(text), escaped);
    }
}

TEST(OneLineText, AnyBytesGiveOneLineOfPrintableText) {
    std::mt19937 random(7);
    // Few distinct bytes, so that controls and pieces of sequences meet often.
    const std::string alphabet = std::string("\\ntrxa\n\t\r\x1b\x7f\xc2\x9b\xa0\xc3\xa9\xe2\x80\xa8"
                                             "\xf0\x9f\x98\xff\0",
                                             25);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 20000; ++round) {
        std::string text(round % 12, ' ');
        for (char& c : text) {
            c = alphabet[pick(random)];
        }
        const std::string escaped = ControlsEscaped(text);
        SCOPED_TRACE(escaped);
        for (const char c : escaped) {
            const auto byte = static_cast<unsigned char>(c);
            ASSERT_TRUE(byte >= 0x20 && byte != 0x7f) << "byte " << int(byte);
        }
    }
}

} // namespace
