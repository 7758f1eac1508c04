/*
 * Runs 7zz and python3 as child processes and turns what they print into values that tests can
 * compare. The 7zz listing is parsed as blocks of "key = value" lines, and its exit code decides
 * Readable. The Python route runs an inline script, splits its tab-separated lines with Fields and
 * decodes names and contents with FromHex.
 */
#include "IndependentReaders.h"

#include "Subprocess.h"

#include <filesystem>
#include <sstream>

namespace {

// Prints each entry as name, compress type, mode, date and hex content, one per line.
constexpr const char* ZipDumpScript = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    for info in archive.infolist():
        data = archive.read(info)
        print(info.filename.encode('utf-8').hex(), info.compress_type, (info.external_attr >> 16) & 0o7777,
              '%04d-%02d-%02d %02d:%02d:%02d' % info.date_time, data.hex(), sep='\t')
)";

// An empty last field is not returned, since getline finds nothing after a final tab: "a\tb\t"
// gives two fields.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    // The bound leaves out an odd last digit: "414" gives just "A".
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

} // namespace

SevenZipListing ListWith7zz(const std::string& archive) {
    const ProcessResult listed = RunCollecting({"7zz", "l", "-slt", "-sccUTF-8", archive});
    SevenZipListing listing;
    listing.Readable = listed.ExitCode == 0;
    std::stringstream in(listed.Output);
    std::string line;
    bool inEntries = false;
    ListedEntry current;
    auto finishEntry = [&] {
        if (!current.empty()) {
            listing.Entries.push_back(current);
            current.clear();
        }
    };
    while (std::getline(in, line)) {
        // Above this separator stand the archive's own properties, of which only Type is kept;
        // below it each block is one entry.
        if (line == "----------") {
            inEntries = true;
            continue;
        }
        // The first " = " splits the line, so "Path = a = b.txt" keeps the value "a = b.txt"
        // whole.
        const auto equals = line.find(" = ");
        if (line.empty()) {
            if (inEntries) {
                finishEntry();
            }
            continue;
        }
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 3);
        if (inEntries) {
            current[key] = value;
        } else if (key == "Type") {
            listing.Type = value;
        }
    }
    // Adds the last entry when no empty line followed it; does nothing if one did, because current
    // is then empty.
    finishEntry();
    return listing;
}

bool TestsCleanWith7zz(const std::string& archive) {
    return RunCollecting({"7zz", "t", archive}).ExitCode == 0;
}

std::string ExtractWith7zz(const std::string& archive, const std::string& entry) {
    return RunCollecting({"7zz", "x", "-so", archive, entry}).Output;
}

std::vector<ZipEntry> ReadWithPythonZipfile(const std::string& archive) {
    const ProcessResult dumped = RunCollecting({"python3", "-c", ZipDumpScript, archive});
    std::vector<ZipEntry> entries;
    std::stringstream in(dumped.Output);
    std::string line;
    while (std::getline(in, line)) {
        const auto fields = Fields(line);
        // An entry without content arrives as four fields, so four are enough here and the fifth
        // is optional below.
        if (fields.size() < 4) {
            continue;
        }
        entries.push_back({FromHex(fields[0]), std::stoi(fields[1]),
                           static_cast<unsigned>(std::stoul(fields[2])), fields[3],
                           fields.size() > 4 ? FromHex(fields[4]) : std::string()});
    }
    return entries;
}
