// The lock was obtained but the old executable cannot be replaced: the user is told the manual steps,
// and nothing is started.
#include "Expectations.h"
#include "Processes.h"
#include "Updater/Updater.h"

#include <gtest/gtest.h>

namespace {

// Wine, like Windows, lets a running executable be opened for reading but not deleted: an
// application that does not hold its executable open passes the release wait and then blocks the
// delete.
TEST(SwapRefused, DeleteOfARunningExecutableLeadsToTheManualSteps)
{
    TestFolder folder(Layout::UpdateDelivered);
    SetFileAttributesA(folder.Path("Korvel8.Exe").c_str(), FILE_ATTRIBUTE_READONLY);
    const auto application = StartApplication(folder, "/run 15000");

    const UpdaterRun run = RunUpdater(folder, "", 15000);

    ASSERT_EQ(run.exitStatus, 0u);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_TRUE(IsPlainBox(run.messages[0], CouldNotUpdateCaption, ManualStepsText(folder.Dir())));
    EXPECT_TRUE(TookAbout(run.messages[0].afterMs, SettleDelayMs));
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 1);
    EXPECT_EQ(folder.Attributes("Korvel8.Exe"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE))
        << "reset before the delete";
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe.new"), 2);
    EXPECT_EQ(folder.WaitForStarts(2, 1500).size(), 1u) << "only the application's own start";
}

} // namespace
