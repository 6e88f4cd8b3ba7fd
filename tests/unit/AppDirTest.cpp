#include "Folder.h"

#include "Updater/Updater.h"
#include "os/PathNames.h"

#include <gtest/gtest.h>

namespace {

// Shift-JIS: a lead byte starts a double-byte character whose trail byte may be 0x5C, the "\" byte
// (the first byte pair of 表 is 0x95 0x5C).
bool ShiftJisLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool NoLeadByte(unsigned char)
{
    return false;
}

struct DirCase {
    const char* what;
    std::string path;
    std::string dirInShiftJis;
    std::string dirInSingleByte;
};

const DirCase DirCases[] = {
    {"ordinary path", "C:\\Apps\\Korvel\\Updater.exe", "C:\\Apps\\Korvel\\", "C:\\Apps\\Korvel\\"},
    {"drive and name only", "C:Updater.exe", "C:", "C:"},
    {"no delimiter", "Updater.exe", "", ""},
    {"empty path", "", "", ""},
    {"network share", "\\\\server\\share\\Updater.exe", "\\\\server\\share\\", "\\\\server\\share\\"},
    {"trail byte 0x5C in the file name", "C:\\Korvel\\\x95\x5C.exe", "C:\\Korvel\\", "C:\\Korvel\\\x95\x5C"},
    {"trail byte 0x5C ending a folder name", "C:\\\x95\x5C\\Updater.exe", "C:\\\x95\x5C\\", "C:\\\x95\x5C\\"},
    {"a delimiter after a full double-byte character", "C:\\\x95\x95\\Updater.exe", "C:\\\x95\x95\\",
     "C:\\\x95\x95\\"},
    {"two characters whose trail bytes are 0x5C", "C:\\\x95\x5C\x95\x5C", "C:\\", "C:\\\x95\x5C\x95\x5C"},
    {"a lead byte as the last byte", "C:\\Apps\\\x95", "C:\\Apps\\", "C:\\Apps\\"},
};

TEST(AppDir, IsThePathUpToItsLastDelimiterNeverATrailByte)
{
    for (const DirCase& c : DirCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.path.substr(0, DirectoryPartLength(c.path, ShiftJisLeadByte)), c.dirInShiftJis);
        EXPECT_EQ(c.path.substr(0, DirectoryPartLength(c.path, NoLeadByte)), c.dirInSingleByte);
    }
}

// An updater whose own name ends in 表 on a Japanese system still finds its folder's files.
TEST(AppDir, UpdaterWithADoubleByteNameUpdatesItsFolder)
{
    SimOs os = FolderWithUpdate();
    os.leadBytes = ShiftJisLeadByte;
    os.SetUpdaterPath("C:\\Apps\\Korvel\\\x95\x5C.exe", "");
    Updater updater(os);
    EXPECT_EQ(updater.AppDir(), Dir);
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(os.VersionOf(MainExe), "new");
    ASSERT_EQ(os.starts.size(), 1u);
    EXPECT_EQ(os.starts[0].path, MainExe);
}

} // namespace
