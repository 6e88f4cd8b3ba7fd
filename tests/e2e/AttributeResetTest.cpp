// A logon run at stage 2, after the attributes of Korvel8.Exe could not be reset: when they still
// cannot, the user is asked to do the update by hand.
#include "Expectations.h"
#include "Updater/Updater.h"

#include <gtest/gtest.h>

namespace {

class AttributeResetRefused : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!folder.ForbidChanges("Korvel8.Exe"))
            GTEST_SKIP() << "the system refuses the Unix immutable flag (it takes root and a file system that has it)";
    }

    TestFolder folder{Layout::UpdateDelivered};
};

// Under Wine the delete of such a file reports success and leaves it in place; the rename onto its
// name then fails. Either way the user sees the request twice and both files stay.
TEST_F(AttributeResetRefused, AtStage2AsksForTheManualStepsTwiceAndKeepsBothFiles)
{
    const UpdaterRun run = RunUpdater(folder, "/ls2 /norun", 15000);

    ASSERT_EQ(run.exitStatus, 0u);
    ASSERT_EQ(run.messages.size(), 2u);
    for (const ShownMessage& shown : run.messages)
        EXPECT_TRUE(IsPlainBox(shown, CouldNotUpdateCaption, ManualStepsText(folder.Dir())));
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 1);
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe.new"), 2);
    EXPECT_TRUE(folder.WaitForStarts(1, 1500).empty());
}

// The user does the steps while the first request is open; the swap must not then delete the
// Korvel8.Exe that is already the new version.
TEST_F(AttributeResetRefused, AtStage2KeepsTheVersionTheUserInstalledByHand)
{
    const UpdaterRun run = RunUpdater(folder, "/ls2 /norun", 15000, [&](const MessageBoxView&, std::size_t) {
        folder.AllowChanges("Korvel8.Exe");
        ASSERT_TRUE(folder.DoTheManualSteps());
    });

    ExpectVersion2InstalledByHand(run, folder);
    EXPECT_TRUE(folder.WaitForStarts(1, 1500).empty());
}

} // namespace
