#pragma once

#include "ByteSource.h"
#include "IndependentReaders.h"
#include "Subprocess.h"

#include <string>
#include <vector>

// The archiver under test: the one built here, or the one VARNEL_TEST_ARCHIVER
// names (the Windows 7z.exe through its Wine wrapper, tests/archiver/wine-archiver.sh.in).
const std::string& ArchiverPath();
// Whether that is the Windows archiver, for which the cases about what only
// POSIX has (permission bits, process limits, other users, signals, unnamed
// files) are skipped.
bool TestingWindowsArchiver();

// Why this run cannot put the archiver under an address-space limit
// (prlimit --as), or empty when it can.
std::string WhyNoAddressSpaceLimit();

// Runs the archiver under test in a folder.
ProcessResult RunArchiver(const std::vector<std::string>& arguments, const std::string& folder,
                          unsigned long fileSizeLimit = 0);

// Files the archiver left in a folder while writing, which must never stay.
std::vector<std::string> TemporaryFilesIn(const std::string& folder);

// Text that compresses well but not trivially.
std::string TextLikeContent(std::size_t size, unsigned seed = 1);

// Bytes that do not compress, the same for the same seed.
std::string Noise(std::size_t size, unsigned seed);

// A run's exit code and everything it printed, for a failed expectation.
std::string Joined(const ProcessResult& run);

// Text handed to a writer as an entry's content.
class TextSource final : public ByteSource {
public:
    explicit TextSource(std::string text) : Text(std::move(text)) {}
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    std::string Text;
    std::size_t Used = 0;
};
