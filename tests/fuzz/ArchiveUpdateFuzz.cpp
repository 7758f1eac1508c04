// The whole update, with any bytes as the old archive: a file is added to
// it in a scratch folder, as a drop next to that archive would. A 7z
// signature at the front makes the input a 7z archive, anything else a zip.
// An input of odd length adds a file named like the old archive's first
// plain entry, so that it replaces that entry; an even one adds "new.txt".
// What must hold:
//   - a failed update leaves the old archive byte for byte and nothing
//     beside it;
//   - a successful one keeps every old entry, as our reader and as 7zz list
//     them (only the replaced name gives way to the added file), on an old
//     archive that 7zz finds sound: what 7zz calls damaged must be refused;
//   - the heap grows by no more than the memory bound.

#include "ArchiveUpdate.h"
#include "FuzzSupport.h"
#include "IndependentListing.h"
#include "OwnListing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string AddedContent = "a file dropped next to the archive\n";

class Scratch {
public:
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/update-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ReportFinding("cannot make a scratch folder under " + pattern);
        }
        Root = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(Root, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    void Empty() const {
        for (const fs::directory_entry& entry : fs::directory_iterator(Root)) {
            fs::remove_all(entry.path());
        }
    }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(Root)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    std::string operator/(const std::string& name) const { return (Root / name).string(); }

private:
    fs::path Root;
};

const Scratch& TheScratch() {
    static const Scratch scratch;
    return scratch;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) {
        ReportFinding("cannot write " + path);
    }
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsSevenZip(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t signature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    return size >= sizeof signature && std::memcmp(data, signature, sizeof signature) == 0;
}

bool IsPlainName(const std::string& name, const std::string& archiveName) {
    if (name.empty() || name.size() > 100 || name == "." || name == ".." || name == archiveName) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c > 0x20 && c < 0x7f && c != '/' && c != '\\' && c != '"';
    });
}

std::string AddedName(const std::optional<std::vector<ListedEntry>>& old, std::size_t size,
                      const std::string& archiveName) {
    if (old && size % 2 == 1) {
        for (const ListedEntry& entry : *old) {
            if (!entry.IsFolder && IsPlainName(entry.Path, archiveName)) {
                return entry.Path;
            }
        }
    }
    return "new.txt";
}

// What the old entries should become: those of the added name give way to
// the added file.
std::vector<ListedEntry> Expected(const std::vector<ListedEntry>& old, const std::string& added) {
    std::vector<ListedEntry> expected;
    std::copy_if(old.begin(), old.end(), std::back_inserter(expected),
                 [&](const ListedEntry& entry) { return entry.Path != added; });
    expected.push_back({added, AddedContent.size(), false});
    std::sort(expected.begin(), expected.end());
    return expected;
}

std::string Describe(const std::vector<ListedEntry>& entries) {
    std::string text = std::to_string(entries.size()) + " entries:";
    for (const ListedEntry& entry : entries) {
        text += " \"" + entry.Path + "\" (" + std::to_string(entry.Size) + ")";
    }
    return text;
}

void CheckKeptWithOwnReader(const std::optional<std::vector<ListedEntry>>& old,
                            const std::string& archive, bool sevenZip, const std::string& added) {
    if (!old) {
        ReportFinding("the update succeeded on an archive our reader refuses");
    }
    const std::optional<std::vector<ListedEntry>> now = ListWithOwnReader(archive, sevenZip);
    if (!now) {
        ReportFinding("our reader refuses the archive the update wrote");
    }
    const std::vector<ListedEntry> expected = Expected(*old, added);
    if (*now != expected) {
        ReportFinding("our reader lists, after the update, " + Describe(*now) + "; expected " +
                      Describe(expected));
    }
}

void CheckKeptWith7zz(const Scratch& scratch, const std::uint8_t* data, std::size_t size,
                      const std::string& archive, bool sevenZip, const std::string& added) {
    const std::string type = sevenZip ? "7z" : "zip";
    const std::string witness = scratch / ("witness." + type);
    WriteFile(witness, data, size);
    const IndependentListing before = ListWith7zz(witness, type);
    fs::remove(witness);
    if (!before.Complaints.empty()) {
        ReportFinding("the update succeeded on an archive that 7zz reports as damaged: " +
                      before.Complaints);
    }
    const IndependentListing after = ListWith7zz(archive, type);
    if (!after.Complaints.empty()) {
        ReportFinding("7zz reports the updated archive as damaged: " + after.Complaints);
    }
    const std::vector<ListedEntry> expected = Expected(before.Entries, added);
    if (after.Entries != expected) {
        ReportFinding("7zz lists the old archive with " + Describe(before.Entries) +
                      "; after the update " + Describe(after.Entries));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scratch& scratch = TheScratch();
    scratch.Empty();
    const bool sevenZip = IsSevenZip(data, size);
    const std::string archiveName = sevenZip ? "old.7z" : "old.zip";
    const std::string archive = scratch / archiveName;
    WriteFile(archive, data, size);
    const std::optional<std::vector<ListedEntry>> old = ListWithOwnReader(archive, sevenZip);
    const std::string added = AddedName(old, size, archiveName);
    WriteFile(scratch / added, reinterpret_cast<const std::uint8_t*>(AddedContent.data()),
              AddedContent.size());

    ArchiverOptions options;
    options.ArchivePath = archive;
    options.Type = sevenZip ? ArchiveType::SevenZip : ArchiveType::Zip;
    options.Compression = Method::Copy;
    options.Level = 0;
    options.Files = {scratch / added};
    options.Budget.Workers = 1;
    options.Budget.MemoryBytes = MemoryBoundBytes() / 2;
    UpdateResult result;
    {
        const MemoryBoundCheck memory(size);
        result = AddFilesToArchive(options);
    }

    const std::set<std::string> expectedNames = {archiveName, added};
    if (scratch.Names() != expectedNames) {
        std::string names;
        for (const std::string& name : scratch.Names()) {
            names += " \"" + name + "\"";
        }
        ReportFinding("the update left beside the archive and its input:" + names);
    }
    if (result.Code != ExitSuccess) {
        const std::string now = ReadWhole(archive);
        if (now.size() != size || std::memcmp(now.data(), data, size) != 0) {
            ReportFinding("a failed update (" + result.Message + ") changed the old archive");
        }
        return 0;
    }
    CheckKeptWithOwnReader(old, archive, sevenZip, added);
    CheckKeptWith7zz(scratch, data, size, archive, sevenZip, added);
    return 0;
}
