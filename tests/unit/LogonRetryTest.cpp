#include "Folder.h"

#include "os/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using Messages = std::vector<std::string>;
using Words = std::vector<std::string>;

const std::string DirWithBlanks = "C:\\Program Files\\Korvel 8\\";
const std::string UpdaterWithBlanks = DirWithBlanks + "Updater.exe";
const std::string MainWithBlanks = DirWithBlanks + "Korvel8.Exe";
const std::string NewWithBlanks = DirWithBlanks + "Korvel8.Exe.new";
const std::string ManualStepsWithBlanks = "Korvel could not be automatically updated.  Please delete: "
                                          "C:\\Program Files\\Korvel 8\\Korvel8.Exe\r\n"
                                          "And rename this file: C:\\Program Files\\Korvel 8\\Korvel8.Exe.new\r\n"
                                          "to Korvel8.Exe";

SimOs FirstAttempt()
{
    SimOs os;
    os.SetUpdaterPath(UpdaterWithBlanks, "");
    os.files[MainWithBlanks] = {"old"};
    os.files[NewWithBlanks] = {"new"};
    return os;
}

// After the restart: the system takes the RunOnce value off the registry and runs its command line.
// Nothing holds the application's executable any more.
SimOs AtNextLogon(const SimOs& before, const std::string& commandLine)
{
    SimOs os;
    os.ownPath = before.ownPath;
    os.commandLine = commandLine;
    os.files = before.files;
    os.registry = before.registry;
    os.registry[RunOnceKey].erase("Korvel8Update");
    return os;
}

TEST(LogonRoundTrip, DeadlineThenLogonRunCompletesWithTheNotice)
{
    SimOs first = FirstAttempt();
    first.HoldForever(MainWithBlanks);
    EXPECT_EQ(first.RunProcess(), 0);
    const std::string commandLine = RunOnceCommandLine(first);
    EXPECT_EQ(SplitCommandLine(commandLine), (Words{UpdaterWithBlanks, "/ls1", "/norun"}));

    SimOs logon = AtNextLogon(first, commandLine);
    EXPECT_EQ(logon.RunProcess(), 0);
    EXPECT_EQ(MessagesShown(logon), Messages{"completion"});
    EXPECT_TRUE(logon.starts.empty());
    EXPECT_EQ(logon.VersionOf(MainWithBlanks), "new");
    EXPECT_FALSE(logon.Exists(NewWithBlanks));
}

TEST(LogonRoundTrip, ApplicationStillRunningAtLogonGetsTheManualSteps)
{
    SimOs first = FirstAttempt();
    first.HoldForever(MainWithBlanks);
    first.RunProcess();

    SimOs logon = AtNextLogon(first, RunOnceCommandLine(first));
    logon.HoldForever(MainWithBlanks);
    logon.userDelayMs = 8000;
    EXPECT_EQ(logon.RunProcess(), 0);
    // A slow user: the fifth request comes after more than 30 s of asking and is the last.
    ASSERT_EQ(logon.messages.size(), 5u);
    EXPECT_EQ(logon.messages[0].text, ManualStepsWithBlanks);
    EXPECT_EQ(RunOnceCommandLine(logon), "");
    EXPECT_EQ(logon.VersionOf(MainWithBlanks), "old");
}

// The attributes of Korvel8.Exe cannot be reset, at the first attempt and again at logon.
TEST(LogonRoundTrip, RefusedAttributeResetThenManualStepsAtStageTwo)
{
    SimOs first = FirstAttempt();
    first.failingOps = {Op::ResetAttributes};
    EXPECT_EQ(first.RunProcess(), 0);
    EXPECT_EQ(MessagesShown(first), Messages{"restart needed"});
    const std::string commandLine = RunOnceCommandLine(first);
    EXPECT_EQ(SplitCommandLine(commandLine), (Words{UpdaterWithBlanks, "/ls2", "/norun"}));
    EXPECT_EQ(first.VersionOf(MainWithBlanks), "old");

    SimOs logon = AtNextLogon(first, commandLine);
    logon.failingOps = {Op::ResetAttributes};
    EXPECT_EQ(logon.RunProcess(), 0);
    ASSERT_EQ(logon.messages.size(), 2u);
    EXPECT_EQ(logon.messages[0].text, ManualStepsWithBlanks);
    EXPECT_EQ(logon.messages[1].text, "Korvel has been updated");
    EXPECT_EQ(logon.VersionOf(MainWithBlanks), "new");
    EXPECT_EQ(RunOnceCommandLine(logon), "");
}

} // namespace
