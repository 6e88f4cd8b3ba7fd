// Escalation to the next logon: the restart-needed message and the RunOnce entry "Korvel8Update".
// These tests share that one registry value, so they never run side by side (see CMakeLists.txt).
#include "Expectations.h"
#include "Processes.h"
#include "RunOnce.h"
#include "Updater/Updater.h"

#include <gtest/gtest.h>

namespace {

class LogonRetry : public ::testing::Test {
protected:
    void SetUp() override { RemoveLogonRetry(); }
    void TearDown() override { RemoveLogonRetry(); }

    // The stored command line: the updater's own path in quotes, the stage, "/norun".
    static std::string RetryCommand(const TestFolder& folder, int stage)
    {
        return "\"" + folder.Path("Updater.exe") + "\" /ls" + std::to_string(stage) + " /norun";
    }

    static void ExpectRetryEntry(const std::string& command)
    {
        const auto value = ReadLogonRetry();
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(value->bytes, command + '\0') << "the text with its terminating zero";
    }
};

// The folder's name has blanks, so the entry must quote the updater's path for the logon run to
// receive "/ls1" and "/norun" as its arguments. Wine never runs the entry: the test runs it.
TEST_F(LogonRetry, DeadlineAtStage0SchedulesARunThatCompletesTheUpdate)
{
    TestFolder folder(Layout::UpdateDelivered);
    ASSERT_NE(folder.Dir().find(' '), std::string::npos);
    const auto application = StartApplication(folder, "/hold 60000");

    const UpdaterRun run = RunUpdater(folder, "", 40000);

    ASSERT_EQ(run.exitStatus, 0u);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_TRUE(IsPlainBox(run.messages[0], CouldNotUpdateCaption, RestartNeededText));
    EXPECT_TRUE(TookAbout(run.messages[0].afterMs, WaitLimitMs));
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 1);
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe.new"), 2);
    ExpectRetryEntry(RetryCommand(folder, 1));

    application->Terminate(); // the computer restarts
    ASSERT_TRUE(application->WaitForExit(5000));
    RemoveLogonRetry(); // as the system does before it runs the entry
    const UpdaterRun logonRun = RunCommandLine(folder, RetryCommand(folder, 1), 15000);

    ASSERT_EQ(logonRun.exitStatus, 0u);
    ASSERT_EQ(logonRun.messages.size(), 1u);
    EXPECT_TRUE(IsPlainBox(logonRun.messages[0], CompletionCaption, CompletionText));
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 2);
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new"));
    EXPECT_EQ(folder.Starts().size(), 1u) << "only the old version's own start";
    EXPECT_FALSE(ReadLogonRetry()) << "a successful logon run schedules nothing";
}

TEST_F(LogonRetry, RefusedAttributeResetAtStage0SchedulesStage2)
{
    TestFolder folder(Layout::UpdateDelivered);
    if (!folder.ForbidChanges("Korvel8.Exe"))
        GTEST_SKIP() << "the system refuses the Unix immutable flag (it takes root and a file system that has it)";

    const UpdaterRun run = RunUpdater(folder, "", 15000);

    ASSERT_EQ(run.exitStatus, 0u);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_TRUE(IsPlainBox(run.messages[0], CouldNotUpdateCaption, RestartNeededText));
    ExpectRetryEntry(RetryCommand(folder, 2));
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 1);
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe.new"), 2);
    EXPECT_TRUE(folder.WaitForStarts(1, 1500).empty());
}

} // namespace
