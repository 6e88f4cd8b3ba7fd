#include "Folder.h"

#include <gtest/gtest.h>

namespace {

const std::string DirWithBlanks = "C:\\Program Files\\Korvel 8\\";

SimOs FolderWithBlanks(const std::string& arguments)
{
    SimOs os;
    os.SetUpdaterPath(DirWithBlanks + "Updater.exe", arguments);
    os.files[DirWithBlanks + "Korvel8.Exe"] = {"old"};
    os.files[DirWithBlanks + "Korvel8.Exe.new"] = {"new"};
    return os;
}

TEST(MessageText, RestartNeeded)
{
    SimOs os = FolderWithUpdate();
    os.HoldForever(MainExe);
    os.RunProcess();
    ASSERT_EQ(os.messages.size(), 1u);
    EXPECT_EQ(os.messages[0].text,
              "Korvel could not be automatically updated.  Please restart the computer to update Korvel.");
    EXPECT_EQ(os.messages[0].caption, "Could not update");
    EXPECT_FALSE(os.messages[0].errorReport);
}

TEST(MessageText, ManualStepsNameBothFilesInTheUpdatersFolder)
{
    SimOs os = FolderWithBlanks("");
    os.failingOps = {Op::RemoveFile};
    os.RunProcess();
    ASSERT_EQ(os.messages.size(), 1u);
    EXPECT_EQ(os.messages[0].text, "Korvel could not be automatically updated.  Please delete: "
                                   "C:\\Program Files\\Korvel 8\\Korvel8.Exe\r\n"
                                   "And rename this file: C:\\Program Files\\Korvel 8\\Korvel8.Exe.new\r\n"
                                   "to Korvel8.Exe");
    EXPECT_EQ(os.messages[0].caption, "Could not update");
}

TEST(MessageText, CompletionNotice)
{
    SimOs os = FolderWithUpdate("/norun");
    os.RunProcess();
    ASSERT_EQ(os.messages.size(), 1u);
    EXPECT_EQ(os.messages[0].text, "Korvel has been updated");
    EXPECT_EQ(os.messages[0].caption, "Update complete");
}

TEST(LogonRetryValue, QuotesTheUpdatersPathAndCountsTheTerminatingZero)
{
    SimOs os = FolderWithBlanks("");
    os.HoldForever(DirWithBlanks + "Korvel8.Exe");
    os.RunProcess();
    ASSERT_EQ(os.registry.count("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"), 1u);
    const RegistryKeyValues& runOnce = os.registry["Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"];
    ASSERT_EQ(runOnce.size(), 1u);
    ASSERT_EQ(runOnce.count("Korvel8Update"), 1u);
    const RegistryValue& value = runOnce.at("Korvel8Update");
    EXPECT_EQ(value.type, "REG_SZ");
    EXPECT_EQ(value.bytes, std::string("\"C:\\Program Files\\Korvel 8\\Updater.exe\" /ls1 /norun\0", 52));
}

} // namespace
