// Restart mode ("/runaw" without a new version) and the runs that have nothing to do.
#include "Expectations.h"
#include "Processes.h"
#include "Updater/Updater.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct RestartCase {
    const char* name;
    const char* applicationArguments; // nullptr: the application is not running
};

class Restart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Restart, StartsTheSameVersionAgainOnceItHasLetGo)
{
    TestFolder folder(Layout::Installed);
    std::unique_ptr<Process> application;
    if (GetParam().applicationArguments)
        application = StartApplication(folder, GetParam().applicationArguments);
    const std::size_t startsBefore = folder.Starts().size();

    const UpdaterRun run = RunUpdater(folder, "/runaw", 15000);

    ASSERT_EQ(run.exitStatus, 0u);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 1);
    const auto starts = folder.WaitForStarts(startsBefore + 1, 5000);
    ASSERT_EQ(starts.size(), startsBefore + 1);
    EXPECT_EQ(starts.back().version, 1);
    EXPECT_EQ(starts.back().arguments, "");
    EXPECT_EQ(starts.back().currentDirectory, folder.WorkingDirectory());
    const auto events = folder.CompanionEvents();
    const std::int64_t releasedAtMs = application ? events.at(1).atMs : run.startedAtMs;
    EXPECT_TRUE(TookAbout(starts.back().atMs - releasedAtMs, SettleDelayMs + RelaunchDelayMs));
}

INSTANTIATE_TEST_SUITE_P(Restart, Restart,
                         ::testing::Values(RestartCase{"ApplicationAlreadyGone", nullptr},
                                           RestartCase{"ApplicationExitsAfter3s", "/hold 3000"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct IdleCase {
    const char* name;
    const char* arguments;
    bool newFileIsDirectory;
};

class NothingToDo : public ::testing::TestWithParam<IdleCase> {};

TEST_P(NothingToDo, EndsAtOnceWithoutAnyEffect)
{
    TestFolder folder(Layout::Installed);
    if (GetParam().newFileIsDirectory) {
        ASSERT_TRUE(CreateDirectoryA(folder.Path("Korvel8.Exe.new").c_str(), nullptr));
    }

    const UpdaterRun run = RunUpdater(folder, GetParam().arguments, 15000);

    ASSERT_EQ(run.exitStatus, 0u);
    EXPECT_LT(run.endedAfterMs, LateToleranceMs);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 1);
    EXPECT_EQ(folder.Exists("Korvel8.Exe.new"), GetParam().newFileIsDirectory);
    EXPECT_TRUE(folder.WaitForStarts(1, 2000).empty());
}

INSTANTIATE_TEST_SUITE_P(Restart, NothingToDo,
                         ::testing::Values(IdleCase{"NoArguments", "", false},
                                           IdleCase{"StageWithoutNewFile", "/ls1 /norun", false},
                                           IdleCase{"RestartArgumentInCapitals", "/RUNAW", false},
                                           IdleCase{"NewFileIsADirectory", "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
