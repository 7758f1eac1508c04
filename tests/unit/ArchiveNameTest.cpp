/*
 * Checks how the switches and a source path give the archive's name, and which archive names are
 * refused for Windows. The cases cover both types, names with several dots or none, and both sides
 * of the length limit.
 */
#include "batch/ArchiveName.h"

#include <gtest/gtest.h>

namespace {

TEST(ArchiveOfCommand, IsTheArchiveArgumentWithTheTypesExtensionInThisSystemsForm) {
    EXPECT_EQ(ArchiveOfCommand(SwitchesFromSelections(0, 2, 1), "/home/ann/notes.txt"),
              "/home/ann/notes.7z");
    EXPECT_EQ(ArchiveOfCommand(SwitchesFromSelections(1, 2, 1), "/home/ann/trip.final.jpg"),
              "/home/ann/trip.final.zip");
    EXPECT_EQ(ArchiveOfCommand(SwitchesFromSelections(0, 2, 1), "/home/ann/README"),
              "/home/ann/README.7z");
}

TEST(WhyWindowsRefusesArchiveName, DeviceNamesAndOverlongNamesAreRefusedWithTheirReason) {
    const std::string longest(252, 'n'); // 252 + ".7z" is the longest name Windows takes
    const std::string fourByte = "\xF0\x9F\x98\x80"; // two UTF-16 units
    // The limit counts UTF-16 units, extension included: 250 + 2 + 3 is 255 and passes, while 251
    // + 2 + 3 is 256 and is refused. The passing name takes 257 bytes, so counting bytes would
    // wrongly refuse it. A device name is accepted as a folder.
    const struct {
        std::string Archive;
        std::string Expected;
    } cases[] = {
        {R"(C:\data\notes.7z)", ""},
        {R"(C:\data\aux.7z)", "aux.7z is a name Windows keeps for a device"},
        {"C:/data/COM1.zip", "COM1.zip is a name Windows keeps for a device"},
        {R"(C:\data\lpt9.7z)", "lpt9.7z is a name Windows keeps for a device"},
        {R"(C:\aux\notes.7z)", ""},
        {R"(C:\data\)" + longest + ".7z", ""},
        {R"(C:\data\)" + longest + "n.7z",
         "the archive's name would be longer than Windows allows"},
        {R"(C:\data\)" + std::string(251, 'n') + fourByte + ".7z",
         "the archive's name would be longer than Windows allows"},
        {R"(C:\data\)" + std::string(250, 'n') + fourByte + ".7z", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WhyWindowsRefusesArchiveName(c.Archive), c.Expected) << c.Archive.size();
    }
}

} // namespace
