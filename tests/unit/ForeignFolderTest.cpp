#include "Folder.h"

#include "Updater/Updater.h"
#include "os/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using Messages = std::vector<std::string>;
using Words = std::vector<std::string>;

// A single-byte Western code page: it holds U+0000 to U+00FF ("ë", not "ł" nor "中").
bool ToWestern(const std::string& utf8, std::string& ansi)
{
    ansi.clear();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            ansi += static_cast<char>(byte);
        } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8.size()) {
            ansi += static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            return false;
        }
    }
    return true;
}

bool ToUtf8(const std::string& utf8, std::string& ansi)
{
    ansi = utf8;
    return true;
}

const std::string Users = "C:\\Users\\";
const std::string OtherFolder = "C:\\Users\\Michal\\Korvel\\";    // another user's installation
const std::string OwnFolder = "C:\\Users\\Michał\\Korvel\\";    // this updater's folder
const std::string OwnFolderShort = "C:\\Users\\MICHA~1\\Korvel\\";

// The updater in C:\Users\Michał\Korvel\ with an update waiting, and beside it
// C:\Users\Michal\Korvel\ holding another installation with an update of its own: a best-fit form
// of the path would name that one.
SimOs BesideAnotherInstallation(bool (*toAnsi)(const std::string&, std::string&), bool shortName,
                                const std::string& arguments = "")
{
    SimOs os;
    os.SetUpdaterPath(OwnFolder + "Updater.exe", arguments);
    os.toAnsi = toAnsi;
    if (shortName)
        os.shortFolderNames[Users + "Michał\\"] = Users + "MICHA~1\\";
    os.files[OwnFolder + "Korvel8.Exe"] = {"old"};
    os.files[OwnFolder + "Korvel8.Exe.new"] = {"new"};
    os.files[OtherFolder + "Korvel8.Exe"] = {"other old"};
    os.files[OtherFolder + "Korvel8.Exe.new"] = {"other new"};
    return os;
}

FileTable FilesIn(const FileTable& files, const std::string& dir)
{
    FileTable inDir;
    for (const auto& file : files) {
        if (file.first.compare(0, dir.size(), dir) == 0)
            inDir.insert(file);
    }
    return inDir;
}

bool SameFiles(const FileTable& a, const FileTable& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& file : a) {
        const auto other = b.find(file.first);
        if (other == b.end() || other->second.version != file.second.version ||
            other->second.attributes != file.second.attributes)
            return false;
    }
    return true;
}

std::string ManualStepsIn(const std::string& dir)
{
    return "Korvel could not be automatically updated.  Please delete: " + dir + "Korvel8.Exe\r\nAnd rename this file: " +
           dir + "Korvel8.Exe.new\r\nto Korvel8.Exe";
}

struct FolderNameCase {
    const char* what;
    std::string ownPath;
    bool (*toAnsi)(const std::string&, std::string&);
    std::map<std::string, std::string, NoCaseLess> shortNames;
    std::string appDir;   // empty: the updater has no name for its folder
};

const FolderNameCase FolderNameCases[] = {
    {"the code page holds the folder", "C:\\Users\\Zoë\\Korvel\\Updater.exe", ToWestern,
     {{"C:\\Users\\Zoë\\", "C:\\Users\\ZO~1\\"}}, "C:\\Users\\Zo\xEB\\Korvel\\"},
    {"a UTF-8 code page holds every folder", "C:\\Users\\Zoë-中文\\Korvel\\Updater.exe", ToUtf8,
     {{"C:\\Users\\Zoë-中文\\", "C:\\Users\\ZO-~1\\"}}, "C:\\Users\\Zoë-中文\\Korvel\\"},
    {"the code page cannot hold it: its short name", "C:\\Users\\Zoë-中文\\Korvel\\Updater.exe", ToWestern,
     {{"C:\\Users\\Zoë-中文\\", "C:\\Users\\ZO-~1\\"}}, "C:\\Users\\ZO-~1\\Korvel\\"},
    {"no short name", "C:\\Users\\Zoë-中文\\Korvel\\Updater.exe", ToWestern, {}, ""},
    {"a short name the code page cannot hold either", "C:\\Users\\Zoë-中文\\Korvel\\Updater.exe", ToWestern,
     {{"C:\\Users\\Zoë-中文\\", "C:\\Users\\中文~1\\"}}, ""},
    {"a best-fit form would name another folder", OwnFolder + "Updater.exe", ToWestern, {}, ""},
};

TEST(ForeignFolder, TheFolderIsNamedExactlyOrByItsShortNameOrNotAtAll)
{
    for (const FolderNameCase& c : FolderNameCases) {
        SCOPED_TRACE(c.what);
        SimOs os;
        os.SetUpdaterPath(c.ownPath, "");
        os.toAnsi = c.toAnsi;
        os.shortFolderNames = c.shortNames;
        Updater updater(os);
        EXPECT_EQ(Str(updater.AppDir()), c.appDir);
        EXPECT_EQ(Str(os.OwnPath()), c.appDir.empty() ? "" : c.appDir + "Updater.exe");
    }
}

// Without a name for its folder the updater cannot tell its own files from another folder's.
TEST(ForeignFolder, WithoutANameForItsFolderTheRunEndsWithoutAnyEffect)
{
    for (const std::string arguments : {"", "/runaw", "/ls1 /norun", "/ls2"}) {
        SCOPED_TRACE(arguments);
        SimOs os = BesideAnotherInstallation(ToWestern, false, arguments);
        os.HoldForever(OwnFolder + "Korvel8.Exe");
        const FileTable before = os.files;

        EXPECT_EQ(os.RunProcess(), 0);

        ASSERT_EQ(os.log.size(), 1u);
        EXPECT_EQ(os.log[0].op, Op::OwnPath);
        EXPECT_TRUE(SameFiles(os.files, before));
        EXPECT_TRUE(os.messages.empty());
        EXPECT_TRUE(os.starts.empty());
        EXPECT_TRUE(os.registry.empty());
    }
}

TEST(ForeignFolder, ThroughTheShortNameTheUpdaterUpdatesItsOwnFolderOnly)
{
    for (const bool runAfterUpdate : {true, false}) {
        SCOPED_TRACE(runAfterUpdate ? "start afterwards" : "completion notice");
        SimOs os = BesideAnotherInstallation(ToWestern, true, runAfterUpdate ? "" : "/norun");
        const FileTable otherBefore = FilesIn(os.files, OtherFolder);

        EXPECT_EQ(os.RunProcess(), 0);

        EXPECT_EQ(os.VersionOf(OwnFolder + "Korvel8.Exe"), "new");
        EXPECT_FALSE(os.Exists(OwnFolder + "Korvel8.Exe.new"));
        EXPECT_TRUE(SameFiles(FilesIn(os.files, OtherFolder), otherBefore));
        if (runAfterUpdate) {
            ASSERT_EQ(os.starts.size(), 1u);
            EXPECT_EQ(os.starts[0].path, OwnFolderShort + "Korvel8.Exe");
            EXPECT_EQ(os.starts[0].version, "new");
        } else {
            EXPECT_TRUE(os.starts.empty());
            EXPECT_EQ(MessagesShown(os), Messages{"completion"});
        }
    }
}

// The logon run must find the updater by the path in the value, and the user the files named in the
// manual steps: both name the short form, which the ANSI calls of the system can use.
TEST(ForeignFolder, LogonRetryAndManualStepsNameTheShortPath)
{
    SimOs os = BesideAnotherInstallation(ToWestern, true);
    os.HoldForever(OwnFolder + "Korvel8.Exe");
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(MessagesShown(os), Messages{"restart needed"});
    const std::string commandLine = RunOnceCommandLine(os);
    EXPECT_EQ(commandLine, "\"" + OwnFolderShort + "Updater.exe\" /ls1 /norun");

    // At the next logon the application still holds its executable: the user is asked to finish.
    SimOs logon = BesideAnotherInstallation(ToWestern, true);
    logon.commandLine = commandLine;
    logon.HoldForever(OwnFolder + "Korvel8.Exe");
    logon.callLimit = 2000;
    EXPECT_EQ(logon.RunProcess(), 0);
    ASSERT_FALSE(logon.messages.empty());
    EXPECT_EQ(logon.messages[0].text, ManualStepsIn(OwnFolderShort));
    EXPECT_EQ(SplitCommandLine(commandLine), (Words{OwnFolderShort + "Updater.exe", "/ls1", "/norun"}));
}

TEST(ForeignFolder, RefusedAttributeResetSchedulesTheShortPath)
{
    SimOs os = BesideAnotherInstallation(ToWestern, true);
    os.failingOps = {Op::ResetAttributes};
    const FileTable otherBefore = FilesIn(os.files, OtherFolder);
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(MessagesShown(os), Messages{"restart needed"});
    EXPECT_EQ(RunOnceCommandLine(os), "\"" + OwnFolderShort + "Updater.exe\" /ls2 /norun");
    EXPECT_EQ(os.VersionOf(OwnFolder + "Korvel8.Exe"), "old");
    EXPECT_TRUE(SameFiles(FilesIn(os.files, OtherFolder), otherBefore));
}

TEST(ForeignFolder, UnderAUtf8CodePageEverythingNamesTheRealPath)
{
    SimOs os = BesideAnotherInstallation(ToUtf8, true);
    os.failingOps = {Op::ResetAttributes};
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(RunOnceCommandLine(os), "\"" + OwnFolder + "Updater.exe\" /ls2 /norun");

    SimOs refusedDelete = BesideAnotherInstallation(ToUtf8, true);
    refusedDelete.failingOps = {Op::RemoveFile};
    EXPECT_EQ(refusedDelete.RunProcess(), 0);
    ASSERT_EQ(refusedDelete.messages.size(), 1u);
    EXPECT_EQ(refusedDelete.messages[0].text, ManualStepsIn(OwnFolder));
}

} // namespace
