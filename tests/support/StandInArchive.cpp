/*
 * Turns a command line into the archive file it asks for, taking the base name from the third word
 * and the extension from the switches.
 */
#include "StandInArchive.h"

#include "platform/CommandLineWords.h"

#include <cstdio>
#include <fstream>

void WriteTheArchiveOfTheLine(const std::string& line) {
    const auto words = SplitCommandLineWords(StripOuterQuotes(line));
    if (words.size() < 3) {
        return;
    }
    std::string archive = words[2];
#ifndef _WIN32
    for (char& c : archive) {
        if (c == '\\') {
            c = '/';
        }
    }
#endif
    bool zip = false;
    for (const auto& word : words) {
        zip = zip || word == "-tzip";
    }
    // A new file put in place, as the archiver does.
    const std::string name = archive + (zip ? ".zip" : ".7z");
    // The temporary stream closes at the end of this statement, so the rename moves a complete
    // file.
    std::ofstream(name + ".new", std::ios::binary) << "stand-in";
    std::rename((name + ".new").c_str(), name.c_str());
}
