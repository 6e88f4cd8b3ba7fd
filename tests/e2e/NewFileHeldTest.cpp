// Another program holds Korvel8.Exe.new open without sharing its deletion when the swap comes, as a
// virus scanner or an indexer does for a moment with a freshly written executable. The old
// executable is already deleted then: the rename is tried again until the new file is free, and only
// when it stays held are the manual steps asked for.
#include "DelayedAction.h"
#include "Expectations.h"
#include "MonotonicClock.h"
#include "Updater/Updater.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

HANDLE HoldNewFile(const TestFolder& folder)
{
    return CreateFileA(folder.Path("Korvel8.Exe.new").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct ReleasedCase {
    const char* name;
    const char* arguments;
    bool notice; // the completion notice instead of a start
};

class NewFileHeldBriefly : public ::testing::TestWithParam<ReleasedCase> {};

// The application is gone, so the release is at once; the holder lets go about 4 s later, well
// inside the retries.
TEST_P(NewFileHeldBriefly, UpdateCompletesOnceTheHolderLetsGo)
{
    TestFolder folder(Layout::UpdateDelivered);
    const HANDLE newFile = HoldNewFile(folder);
    ASSERT_NE(newFile, INVALID_HANDLE_VALUE);
    std::optional<DelayedAction> holderLetsGo;
    bool oldDeletedWhileHeld = false;
    const auto holdFor4s = [&](HANDLE) {
        holderLetsGo.emplace(4000, [&] {
            oldDeletedWhileHeld = !folder.Exists("Korvel8.Exe");
            CloseHandle(newFile);
        });
    };

    const UpdaterRun run = RunUpdater(folder, GetParam().arguments, 30000, {}, holdFor4s);
    const std::int64_t letGoAtMs = holderLetsGo->DoneAtMs();

    ASSERT_EQ(run.exitStatus, 0u);
    EXPECT_TRUE(oldDeletedWhileHeld) << "the rename was waiting for the holder";
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 2);
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new"));
    if (GetParam().notice) {
        ASSERT_EQ(run.messages.size(), 1u);
        EXPECT_TRUE(IsPlainBox(run.messages[0], CompletionCaption, CompletionText));
        EXPECT_TRUE(TookAbout(run.startedAtMs + run.messages[0].afterMs - letGoAtMs, 0))
            << "at the first retry after the holder let go";
        EXPECT_TRUE(folder.WaitForStarts(1, 1500).empty());
    } else {
        EXPECT_TRUE(run.messages.empty());
        const auto starts = folder.WaitForStarts(1, 5000);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].version, 2);
        EXPECT_TRUE(TookAbout(starts[0].atMs - letGoAtMs, 0)) << "at the first retry after the holder let go";
    }
}

INSTANTIATE_TEST_SUITE_P(NewFileHeld, NewFileHeldBriefly,
                         ::testing::Values(ReleasedCase{"ThenStarted", "", false},
                                           ReleasedCase{"ThenNotice", "/norun", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Held for good: after 10 s of retries the user is asked to do the swap by hand. Korvel8.Exe is gone
// by then, and the new version waits to be renamed.
TEST(NewFileHeld, ForGoodLeadsToTheManualStepsAfterTheRetries)
{
    TestFolder folder(Layout::UpdateDelivered);
    const HANDLE newFile = HoldNewFile(folder);
    ASSERT_NE(newFile, INVALID_HANDLE_VALUE);
    std::int64_t beganAtMs = 0;

    const UpdaterRun run = RunUpdater(folder, "", 30000, {}, [&](HANDLE) { beganAtMs = MonotonicMs(); });
    CloseHandle(newFile);

    ASSERT_EQ(run.exitStatus, 0u);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_TRUE(IsPlainBox(run.messages[0], CouldNotUpdateCaption, ManualStepsText(folder.Dir())));
    EXPECT_TRUE(TookAbout(run.startedAtMs + run.messages[0].afterMs - beganAtMs, SettleDelayMs + RenameRetryLimitMs));
    EXPECT_FALSE(folder.Exists("Korvel8.Exe"));
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe.new"), 2);
    EXPECT_TRUE(folder.WaitForStarts(1, 1500).empty());
}

} // namespace
