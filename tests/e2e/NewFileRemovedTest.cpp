// Korvel8.Exe.new disappears while the application still holds its executable: the user removed it,
// or another program took it. Nothing is left to install, so nothing is deleted, renamed or asked;
// the application the user closed for the update is started again, unless the caller said "/norun".
#include "DelayedAction.h"
#include "Expectations.h"
#include "Processes.h"
#include "Updater/Updater.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct RemovedCase {
    const char* name;
    const char* arguments;
    bool startsAgain;
};

class NewFileRemoved : public ::testing::TestWithParam<RemovedCase> {};

TEST_P(NewFileRemoved, NothingIsInstalledAndTheSameVersionRunsAgain)
{
    TestFolder folder(Layout::UpdateDelivered);
    const auto application = StartApplication(folder, "/hold 6000");
    std::optional<DelayedAction> removal;
    bool heldAtRemoval = false;
    bool removed = false;
    // A second after the updater began, so that it is waiting for the release by then.
    const auto removeAfter1s = [&](HANDLE) {
        removal.emplace(1000, [&] {
            heldAtRemoval = !application->HasExited();
            removed = DeleteFileA(folder.Path("Korvel8.Exe.new").c_str()) != 0;
        });
    };

    const UpdaterRun run = RunUpdater(folder, GetParam().arguments, 30000, {}, removeAfter1s);
    removal.reset();

    ASSERT_TRUE(removed);
    EXPECT_TRUE(heldAtRemoval) << "removed while the application still held its executable";
    ASSERT_EQ(run.exitStatus, 0u);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 1);
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new"));
    const auto events = folder.CompanionEvents();
    ASSERT_GE(events.size(), 2u);
    ASSERT_EQ(events[1].event, "exiting");
    const std::int64_t releasedAtMs = events[1].atMs;
    if (!GetParam().startsAgain) {
        EXPECT_EQ(folder.WaitForStarts(2, 1500).size(), 1u) << "only the application's own start";
        return;
    }
    const auto starts = folder.WaitForStarts(2, 5000);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].version, 1);
    EXPECT_EQ(starts[1].arguments, "");
    EXPECT_EQ(starts[1].currentDirectory, folder.WorkingDirectory());
    EXPECT_TRUE(TookAbout(starts[1].atMs - releasedAtMs, SettleDelayMs)) << "right after the release and its pause";
}

INSTANTIATE_TEST_SUITE_P(NewFileRemoved, NewFileRemoved,
                         ::testing::Values(RemovedCase{"RunAfterUpdate", "", true},
                                           RemovedCase{"NoRun", "/norun", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
