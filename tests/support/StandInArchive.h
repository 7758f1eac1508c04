#pragma once

#include <string>

// What a stand-in for the archiver leaves behind: a file under the archive
// name of a batch's command line (its archive argument, with ".zip" for
// -tzip and ".7z" otherwise), a new one over any that was there, so that
// the batch sees the archive it asked for.
void WriteTheArchiveOfTheLine(const std::string& line);
