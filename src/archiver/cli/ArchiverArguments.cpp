/*
 * Turns the command line into checked options, or into a refusal that says why. One pass over the
 * words sorts them into switches and names; the first name is the archive and the rest are files.
 * Type and method are settled only after that pass, since each default depends on words that may
 * come in any order. The archive's path comes last, as its extension follows from the type.
 */
#include "ArchiverArguments.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

std::string Lowered(std::string text) {
    // The cast-free unsigned parameter matters: tolower is undefined for negative values, which
    // bytes above 127 would be as plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The size test comes first, as the subtraction would wrap around for a text shorter than the
    // ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::optional<Method> MethodFromName(const std::string& name) {
    const std::string lowered = Lowered(name);
    if (lowered == "lzma")
        return Method::Lzma;
    if (lowered == "lzma2")
        return Method::Lzma2;
    if (lowered == "ppmd")
        return Method::Ppmd;
    if (lowered == "bzip2")
        return Method::Bzip2;
    if (lowered == "deflate")
        return Method::Deflate;
    if (lowered == "copy")
        return Method::Copy;
    return std::nullopt;
}

// A zip takes only Deflate and Copy here; 7z takes every method.
bool MethodFitsType(Method method, ArchiveType type) {
    return type == ArchiveType::SevenZip || method == Method::Deflate || method == Method::Copy;
}

// Valid keeps its default of false, so the caller must not use the options.
ParsedArguments Refused(const std::string& why) {
    ParsedArguments parsed;
    parsed.Error = why;
    return parsed;
}

} // namespace

ParsedArguments ParseArchiverArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return Refused("no command given; usage: 7z.exe a ARCHIVE [-mxN] [-m0=METHOD] "
                       "[-tTYPE] FILE...");
    }
    if (Lowered(arguments.front()) != "a") {
        return Refused("unsupported command: " + arguments.front());
    }

    ParsedArguments parsed;
    ArchiverOptions& options = parsed.Options;
    std::optional<ArchiveType> type;
    std::optional<Method> method;
    std::vector<std::string> names;
    bool switchesEnded = false;

    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // A lone "-" counts as a name, and so does every word after "--", which lets a file named
        // "-t7z" be added.
        if (switchesEnded || word.size() < 2 || word[0] != '-') {
            names.push_back(word);
        } else if (word == "--") {
            switchesEnded = true;
        } else if (Lowered(word.substr(0, 3)) == "-mx") {
            const std::string digits = word.substr(3);
            // Exactly one digit may follow: "-mx9" passes, while "-mx", "-mx=9" and "-mx10" are
            // refused. When a switch is repeated, the last one counts.
            if (digits.size() != 1 || !std::isdigit(static_cast<unsigned char>(digits[0]))) {
                return Refused("level must be 0 to 9: " + word);
            }
            options.Level = digits[0] - '0';
        } else if (Lowered(word.substr(0, 4)) == "-m0=") {
            method = MethodFromName(word.substr(4));
            if (!method) {
                return Refused("unsupported method: " + word);
            }
        } else if (Lowered(word.substr(0, 2)) == "-t") {
            const std::string name = Lowered(word.substr(2));
            if (name == "7z") {
                type = ArchiveType::SevenZip;
            } else if (name == "zip") {
                type = ArchiveType::Zip;
            } else {
                return Refused("unsupported archive type: " + word);
            }
        } else {
            return Refused("unknown switch: " + word);
        }
    }

    if (names.empty()) {
        return Refused("no archive name given");
    }
    const std::string& archiveArgument = names.front();
    options.Files.assign(names.begin() + 1, names.end());
    if (options.Files.empty()) {
        return Refused("no file to add");
    }
    // A type switch wins over the name; without one, a name ending in ".zip" in any case means zip
    // and everything else 7z.
    options.Type = type.value_or(
        EndsWith(Lowered(archiveArgument), ".zip") ? ArchiveType::Zip : ArchiveType::SevenZip);
    options.Compression =
        method.value_or(options.Type == ArchiveType::Zip ? Method::Deflate : Method::Lzma2);
    // Checked before level 0 changes the method, so "-tzip -m0=lzma -mx0" is refused although it
    // would only store.
    if (!MethodFitsType(options.Compression, options.Type)) {
        return Refused(std::string("method ") + MethodName(options.Compression) +
                       " does not fit the archive type " + TypeName(options.Type));
    }
    if (options.Level == 0) {
        options.Compression = Method::Copy;
    }
    options.ArchivePath = ArchiveFilePath(archiveArgument, options.Type);
    parsed.Valid = true;
    return parsed;
}

std::string ArchiveFilePath(const std::string& argument, ArchiveType type) {
    std::string path = argument;
#ifndef _WIN32
    const auto slash = path.rfind('/');
    const auto backslash = path.rfind('\\');
    // Only the last backslash is changed, and only if no slash follows it: "a\b\c.7z" becomes
    // "a\b/c.7z".
    if (backslash != std::string::npos && (slash == std::string::npos || backslash > slash)) {
        path[backslash] = '/';
    }
#endif
    const std::string extension = type == ArchiveType::Zip ? ".zip" : ".7z";
    // Case is ignored for the test but kept in the path: "A.7Z" stays as it is, while "a.zip" with
    // type 7z becomes "a.zip.7z".
    if (!EndsWith(Lowered(path), extension)) {
        path += extension;
    }
    return path;
}
