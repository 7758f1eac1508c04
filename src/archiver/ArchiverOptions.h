#pragma once

#include <string>
#include <vector>

enum class ArchiveType { SevenZip, Zip };
enum class Method { Lzma, Lzma2, Ppmd, Bzip2, Deflate, Copy };

// Everything one run of the archiver does, checked before any work starts.
struct ArchiverOptions {
    std::string ArchiveArgument;
    ArchiveType Type = ArchiveType::SevenZip;
    Method Compression = Method::Lzma2;
    int Level = 5;
    std::vector<std::string> Files;
};

struct ParsedArguments {
    bool Valid = false;
    std::string Error; // why the command line was refused
    ArchiverOptions Options;
};

// Reads "a ARCHIVE [switches] FILE..." with the switches -mxN, -m0=METHOD
// and -tTYPE anywhere after the command, and "--" to end the switches.
ParsedArguments ParseArchiverArguments(const std::vector<std::string>& arguments);

// The archive's file name on this system: the argument's folder and name
// (a backslash after the last slash also separates them), with the type's
// extension added unless the name ends with it already.
std::string ArchiveFilePath(const std::string& argument, ArchiveType type);

const char* MethodName(Method method);
