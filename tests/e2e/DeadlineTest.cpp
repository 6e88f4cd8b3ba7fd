// Runs whose release wait passes its 20-second deadline without escalating to the next logon:
// restart mode, and update mode at stage 1, where only the user can finish the update.
#include "Expectations.h"
#include "Processes.h"
#include "Updater/Updater.h"

#include <gtest/gtest.h>

namespace {

bool HeldBySomeone(const TestFolder& folder, const std::string& name)
{
    const HANDLE file = CreateFileA(folder.Path(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return false;
}

void CloseApplication(const Process& application)
{
    application.Terminate();
    ASSERT_TRUE(application.WaitForExit(5000));
}

TEST(Deadline, RestartModeWithoutExecutableEndsSilently)
{
    TestFolder folder(Layout::UpdaterOnly);

    const UpdaterRun run = RunUpdater(folder, "/runaw", 40000);

    ASSERT_EQ(run.exitStatus, 0u);
    EXPECT_TRUE(TookAbout(run.endedAfterMs, WaitLimitMs));
    EXPECT_TRUE(run.messages.empty());
    EXPECT_TRUE(folder.WaitForStarts(1, 1500).empty());
}

// The application closes while the third request is open; the next attempt obtains the lock, the
// request comes once more, and then the update goes through.
TEST(Deadline, Stage1RepeatsTheManualStepsUntilTheApplicationHasGone)
{
    TestFolder folder(Layout::UpdateDelivered);
    const auto application = StartApplication(folder, "/hold 60000");
    std::vector<bool> heldByUpdater;

    const UpdaterRun run = RunUpdater(folder, "/ls1 /norun", 60000, [&](const MessageBoxView&, std::size_t index) {
        heldByUpdater.push_back(application->HasExited() && HeldBySomeone(folder, "Korvel8.Exe"));
        if (index == 2)
            CloseApplication(*application);
    });

    ASSERT_EQ(run.exitStatus, 0u);
    ASSERT_EQ(run.messages.size(), 5u);
    EXPECT_TRUE(TookAbout(run.messages[0].afterMs, WaitLimitMs));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(IsPlainBox(run.messages[i], CouldNotUpdateCaption, ManualStepsText(folder.Dir()))) << i;
    EXPECT_EQ(heldByUpdater, (std::vector<bool>{false, false, false, true, false}))
        << "the fourth request follows the attempt that obtained the lock";
    EXPECT_TRUE(IsPlainBox(run.messages[4], CompletionCaption, CompletionText));
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 2);
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new"));
    EXPECT_EQ(folder.Starts().size(), 1u) << "only the old version's own start";
}

TEST(Deadline, Stage1GivesUpAfterFiveRequestsWhileTheFileStaysHeld)
{
    TestFolder folder(Layout::UpdateDelivered);
    const auto application = StartApplication(folder, "/hold 60000");

    const UpdaterRun run = RunUpdater(folder, "/ls1 /norun", 50000);

    ASSERT_EQ(run.exitStatus, 0u);
    ASSERT_EQ(run.messages.size(), static_cast<std::size_t>(MaxManualStepsMessages));
    for (const ShownMessage& shown : run.messages)
        EXPECT_TRUE(IsPlainBox(shown, CouldNotUpdateCaption, ManualStepsText(folder.Dir())));
    EXPECT_FALSE(application->HasExited());
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 1);
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe.new"), 2);
}

// The user closes the application and does what the request says while it is open: the run ends
// without touching the version the user installed.
TEST(Deadline, Stage1EndsOnceTheUserHasDoneTheStepsByHand)
{
    TestFolder folder(Layout::UpdateDelivered);
    const auto application = StartApplication(folder, "/hold 60000");

    const UpdaterRun run = RunUpdater(folder, "/ls1 /norun", 50000, [&](const MessageBoxView&, std::size_t) {
        CloseApplication(*application);
        ASSERT_TRUE(folder.DoTheManualSteps());
    });

    ExpectVersion2InstalledByHand(run, folder);
    EXPECT_EQ(folder.Starts().size(), 1u) << "only the old version's own start";
}

} // namespace
