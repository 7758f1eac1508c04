// The zip directory reader on any bytes, then every entry's extent: the
// entries it accepts must lie one after another before the central
// directory, each once, with nothing between them that no entry accounts for.

#include "Failure.h"
#include "FuzzSupport.h"
#include "ZipDirectory.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Writes the extent half-open: End is the first byte after the entry, so an entry of 40 bytes at
// the start reads "[0, 40)" and a neighbour starting at 40 touches it without overlapping.
std::string Describe(const ZipEntryExtent& extent) {
    return "[" + std::to_string(extent.Start) + ", " + std::to_string(extent.End) + ")";
}

// Takes the extents by value because it sorts them, while the caller's records keep the
// directory's order.
void CheckExtents(std::vector<ZipEntryExtent> extents, const ZipDirectory& directory,
                  std::uint64_t fileSize) {
    if (directory.CentralStart > fileSize) {
        ReportFinding("the central directory starts past the end of the file");
    }
    if (extents.empty()) {
        if (directory.CentralStart != 0) {
            ReportFinding("no entries, yet " + std::to_string(directory.CentralStart) +
                          " bytes before the central directory");
        }
        return;
    }
    // Each extent is checked by itself first, so the comparisons of neighbours below can rely on
    // Start not lying past End.
    for (const ZipEntryExtent& extent : extents) {
        if (extent.Start > extent.DataStart || extent.DataStart > extent.End ||
            extent.End > directory.CentralStart) {
            ReportFinding("an entry's extent " + Describe(extent) + " is out of order or reaches " +
                          "past the central directory at " +
                          std::to_string(directory.CentralStart));
        }
    }
    // The directory may list its entries in any order. Once they are sorted by Start, comparing
    // each one with the one before it is enough to find every overlap and gap.
    std::sort(extents.begin(), extents.end(),
              [](const ZipEntryExtent& a, const ZipEntryExtent& b) { return a.Start < b.Start; });
    for (std::size_t i = 1; i < extents.size(); ++i) {
        // With [0, 40) before it, an entry starting at 30 overlaps, one starting at 45 leaves five
        // bytes unclaimed, and only a start at exactly 40 passes both checks.
        if (extents[i].Start < extents[i - 1].End) {
            ReportFinding("entries overlap: " + Describe(extents[i - 1]) + " and " +
                          Describe(extents[i]));
        }
        if (extents[i].Start > extents[i - 1].End) {
            ReportFinding("bytes no entry accounts for between " + Describe(extents[i - 1]) +
                          " and " + Describe(extents[i]));
        }
    }
    if (extents.back().End != directory.CentralStart) {
        ReportFinding("bytes no entry accounts for between the last entry " +
                      Describe(extents.back()) + " and the central directory at " +
                      std::to_string(directory.CentralStart));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Declared first, so it is destroyed last, after the file, the directory and the extents.
    const MemoryBoundCheck memory(size);
    const InMemoryFile file(data, size);
    ZipDirectory directory;
    std::vector<ZipEntryExtent> extents;
    // Refusing the bytes with an ArchiveError is a proper answer and ends the run quietly. An
    // exception of another type is not caught here and stops the fuzzer as a crash.
    try {
        directory = ReadZipDirectory(file.Fd(), "fuzz.zip");
        for (const ZipCentralRecord& record : directory.Records) {
            extents.push_back(
                ReadZipEntryExtent(file.Fd(), record, directory.CentralStart, "fuzz.zip"));
        }
    } catch (const ArchiveError&) {
        return 0;
    }
    // Reached only when the directory and every one of its records were accepted, so the extents
    // are complete.
    CheckExtents(std::move(extents), directory, size);
    return 0;
}
