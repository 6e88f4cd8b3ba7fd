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

// The user dismisses each request at once: five of them come within seconds, but the run goes on
// asking until 30 s have passed since the first, and only then leaves the files to the user.
TEST(Deadline, Stage1GivesUp30sAfterTheFirstRequestWhileTheFileStaysHeld)
{
    TestFolder folder(Layout::UpdateDelivered);
    const auto application = StartApplication(folder, "/hold 120000");

    const UpdaterRun run = RunUpdater(folder, "/ls1 /norun", 90000);

    ASSERT_EQ(run.exitStatus, 0u);
    ASSERT_GE(run.messages.size(), static_cast<std::size_t>(StageOneMinRequests));
    for (const ShownMessage& shown : run.messages)
        EXPECT_TRUE(IsPlainBox(shown, CouldNotUpdateCaption, ManualStepsText(folder.Dir())));
    EXPECT_TRUE(TookAbout(run.messages.front().afterMs, WaitLimitMs));
    // The first request is seen a moment after it appears, later still on a busy machine; the unit
    // tests pin the exact times, this shows that the run did not give up after the fifth request.
    const std::int64_t askedForMs = run.endedAfterMs - run.messages.front().afterMs;
    EXPECT_GE(askedForMs, StageOneMinPromptingMs - LateToleranceMs);
    EXPECT_LE(askedForMs, StageOneMinPromptingMs + LateToleranceMs);
    EXPECT_FALSE(application->HasExited());
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 1);
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe.new"), 2);
}

// The same user, and an application that exits 10 s after the deadline: far more than five requests
// have come by then, and the update still goes through.
TEST(Deadline, Stage1KeepsAskingUntilTheApplicationExits10sAfterTheDeadline)
{
    TestFolder folder(Layout::UpdateDelivered);
    const auto application = StartApplication(folder, "/hold 30000");

    const UpdaterRun run = RunUpdater(folder, "/ls1 /norun", 60000);

    ASSERT_EQ(run.exitStatus, 0u);
    ASSERT_GT(run.messages.size(), static_cast<std::size_t>(StageOneMinRequests) + 2);
    EXPECT_TRUE(IsPlainBox(run.messages.back(), CompletionCaption, CompletionText));
    const std::size_t requests = run.messages.size() - 1;
    for (std::size_t i = 0; i < requests; ++i)
        EXPECT_TRUE(IsPlainBox(run.messages[i], CouldNotUpdateCaption, ManualStepsText(folder.Dir()))) << i;
    const auto events = folder.CompanionEvents();
    ASSERT_EQ(events.at(1).event, "exiting");
    const auto seenAtMs = [&](std::size_t request) { return run.startedAtMs + run.messages[request].afterMs; };
    EXPECT_LT(seenAtMs(StageOneMinRequests), events[1].atMs) << "the requests went on while the file was held";
    EXPECT_GT(seenAtMs(requests - 1), events[1].atMs) << "the last request follows the attempt that obtained the lock";
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 2);
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new"));
    EXPECT_EQ(folder.Starts().size(), 1u) << "only the old version's own start";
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
