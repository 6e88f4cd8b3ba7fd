#include "Folder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <limits>

namespace {

using Times = std::vector<std::uint64_t>;

TEST(RestartMode, FreeExecutableStartsAfterSettleAndRelaunchDelaysWithoutPolling)
{
    SimOs os = FolderWithoutUpdate("/runaw");
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(TimesOf(os, Op::OpenExclusive), Times{0});
    EXPECT_EQ(TimesOf(os, Op::CloseFile), Times{1500});
    EXPECT_EQ(os.CountCalls(Op::Pause), 2u); // 1,500 ms settle, 1,000 ms relaunch delay: no 250 ms poll
    ASSERT_EQ(os.starts.size(), 1u);
    EXPECT_EQ(os.starts[0].atMs, 2500u);
    EXPECT_EQ(os.starts[0].path, MainExe);
    EXPECT_EQ(os.handlesLeftOpen, 0u);
}

// Attempts at 0, 250, ..., 20,250 ms: 20,250 is the first elapsed time above 20,000.
void ExpectSilentEndAtTheDeadline(const SimOs& os)
{
    EXPECT_EQ(os.CountCalls(Op::OpenExclusive), 82u);
    EXPECT_EQ(TimesOf(os, Op::OpenExclusive).back(), 20250u);
    EXPECT_EQ(os.log.back().atMs, 20250u);
    EXPECT_TRUE(os.starts.empty());
    EXPECT_TRUE(os.messages.empty());
    EXPECT_TRUE(os.registry.empty());
}

// Found by fuzzing: the executable is removed during the pauses after the release. The shell would
// answer the start of a missing program with an error box of its own, so nothing is started.
TEST(RestartMode, ExecutableRemovedDuringThePausesIsNotStarted)
{
    SimOs os = FolderWithoutUpdate("/runaw");
    os.betweenCalls = [](SimOs& world, const Call& call) {
        if (call.op == Op::CloseFile)
            world.files.erase(MainExe);
    };
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_TRUE(os.starts.empty());
    EXPECT_EQ(os.CountCalls(Op::StartApplication), 0u);
    EXPECT_TRUE(os.messages.empty());
}

TEST(RestartMode, MissingExecutableEndsSilentlyOnTheFirstIterationPastTheDeadline)
{
    SimOs os = FolderWithoutUpdate("/runaw");
    os.files.erase(MainExe);
    EXPECT_EQ(os.RunProcess(), 0);
    ExpectSilentEndAtTheDeadline(os);
}

TEST(ReleaseWait, DeadlineIsTwentySecondsAfterAnyStartTick)
{
    constexpr std::uint32_t Max = std::numeric_limits<std::uint32_t>::max();
    const std::uint32_t startTicks[] = {0, 0x7FFFFFFFu - 1000, 0x7FFFFFFFu, 0x80000000u, 0x80000000u + 5000,
                                        Max - 20000,   Max - 1000, Max};
    for (const std::uint32_t startTick : startTicks) {
        SCOPED_TRACE("start tick " + std::to_string(startTick));
        SimOs restart = FolderWithoutUpdate("/runaw");
        restart.HoldForever(MainExe);
        restart.SetStartTick(startTick);
        EXPECT_EQ(restart.RunProcess(), 0);
        ExpectSilentEndAtTheDeadline(restart);

        SimOs update = FolderWithUpdate();
        update.HoldForever(MainExe);
        update.SetStartTick(startTick);
        EXPECT_EQ(update.RunProcess(), 0);
        ASSERT_EQ(update.messages.size(), 1u);
        EXPECT_EQ(update.messages[0].atMs, 20250u);
    }
}

TEST(UpdateMode, ApplicationExitingAfterFiveSecondsIsReplacedRightAway)
{
    SimOs os = FolderWithUpdate();
    os.HoldFor(MainExe, 5000);
    EXPECT_EQ(os.RunProcess(), 0);
    const Times attempts = TimesOf(os, Op::OpenExclusive);
    EXPECT_EQ(attempts.size(), 21u); // 0, 250, ..., 5,000
    EXPECT_EQ(attempts.back(), 5000u);
    EXPECT_EQ(TimesOf(os, Op::CloseFile), Times{6500});
    ASSERT_EQ(os.starts.size(), 1u);
    EXPECT_EQ(os.starts[0].atMs, 6500u);
    EXPECT_EQ(os.starts[0].version, "new");
    EXPECT_TRUE(os.messages.empty());
}

// A missing Korvel8.Exe fails the exclusive open just as one in use does.
TEST(UpdateMode, MissingExecutableWaitsForTheDeadline)
{
    SimOs os = FolderWithUpdate();
    os.files.erase(MainExe);
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(MessagesShown(os), std::vector<std::string>{"restart needed"});
    EXPECT_EQ(TimesOf(os, Op::ShowMessage), Times{20250});
    EXPECT_EQ(RunOnceCommandLine(os), "\"C:\\Apps\\Korvel\\Updater.exe\" /ls1 /norun");
    EXPECT_EQ(os.VersionOf(NewExe), "new");
    EXPECT_EQ(os.CountCalls(Op::RenameFile), 0u);
}

struct DeadlineCase {
    const char* arguments;
    std::uint64_t heldMs;
    bool replaced;
    Times restartMessages;
    bool endsHoldingTheLock;
};

// The deadline test comes after the attempt: at 20,000 ms the elapsed time is not yet past the
// limit; at 20,250 ms it is, and the deadline action runs even though that attempt succeeded.
TEST(UpdateMode, DeadlineActionRunsOnTheFirstIterationPastTwentySecondsEvenIfItsAttemptSucceeded)
{
    const DeadlineCase cases[] = {
        {"", 19999, true, {}, false},
        {"", 20000, true, {}, false},
        {"", 20001, false, {20250}, true},
        {"", 20250, false, {20250}, true},
        {"", 20251, false, {20250}, false},
        {"/ls2", 20001, false, {20250}, true},
    };
    for (const DeadlineCase& c : cases) {
        SCOPED_TRACE(std::string(c.arguments) + ", held for " + std::to_string(c.heldMs) + " ms");
        SimOs os = FolderWithUpdate(c.arguments);
        os.HoldFor(MainExe, c.heldMs);
        EXPECT_EQ(os.RunProcess(), 0);
        EXPECT_EQ(os.VersionOf(MainExe), c.replaced ? "new" : "old");
        EXPECT_EQ(os.starts.size(), c.replaced ? 1u : 0u);
        EXPECT_EQ(TimesOf(os, Op::ShowMessage), c.restartMessages);
        EXPECT_EQ(os.handlesLeftOpen, c.endsHoldingTheLock ? 1u : 0u);
    }
}

TEST(RestartMode, DeadlineEndsTheRunEvenIfTheAttemptPastItSucceeded)
{
    SimOs inTime = FolderWithoutUpdate("/runaw");
    inTime.HoldFor(MainExe, 20000);
    EXPECT_EQ(inTime.RunProcess(), 0);
    ASSERT_EQ(inTime.starts.size(), 1u);
    EXPECT_EQ(inTime.starts[0].atMs, 22500u);

    SimOs late = FolderWithoutUpdate("/runaw");
    late.HoldFor(MainExe, 20001);
    EXPECT_EQ(late.RunProcess(), 0);
    EXPECT_TRUE(late.starts.empty());
    EXPECT_EQ(late.handlesLeftOpen, 1u);
    EXPECT_EQ(late.log.back().atMs, 20250u);
}

// Stage 1, the application exits after 30 s, the user reads each message for 5 s: the message comes
// at 20,250, again after each dismissal, and once more on the attempt that succeeds at 30,750.
TEST(UpdateMode, AtStageOneTheManualStepsComeAfterEveryAttemptPastTheDeadline)
{
    SimOs os = FolderWithUpdate("/ls1 /norun");
    os.HoldFor(MainExe, 30000);
    os.userDelayMs = 5000;
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(MessagesShown(os), (std::vector<std::string>{"manual steps", "manual steps", "manual steps",
                                                           "completion"}));
    EXPECT_EQ(TimesOf(os, Op::ShowMessage), (Times{20250, 25500, 30750, 37250}));
    EXPECT_EQ(TimesOf(os, Op::CloseFile), Times{37250});
    EXPECT_EQ(os.VersionOf(MainExe), "new");
    EXPECT_TRUE(os.registry.empty());
}

// The clock values the updater read, as time elapsed since its first reading (the start tick).
std::vector<std::uint32_t> ElapsedAtEachTickRead(const SimOs& os)
{
    std::vector<std::uint32_t> elapsed;
    for (const Call& call : os.log) {
        if (call.op != Op::TickCount)
            continue;
        const auto tick = static_cast<std::uint32_t>(std::stoul(call.detail));
        elapsed.push_back(elapsed.empty() ? tick : tick - elapsed.front());
    }
    if (!elapsed.empty())
        elapsed.front() = 0;
    return elapsed;
}

// Calls that take a few milliseconds each put the clock readings off the 250 ms grid. The deadline
// action still runs on the first attempt that sees more than 20,000 ms, never earlier or later.
TEST(ReleaseWait, DeadlineFiresOnTheFirstReadingPastTwentySecondsWhateverTheCallsCost)
{
    for (const std::uint32_t callMs : {1u, 3u, 7u, 13u}) {
        for (const std::uint32_t startTick : {0u, 0xFFFFFFFFu - 10000u}) {
            SCOPED_TRACE("calls of " + std::to_string(callMs) + " ms from tick " + std::to_string(startTick));
            SimOs os = FolderWithUpdate();
            os.HoldForever(MainExe);
            os.callDurationMs = callMs;
            os.SetStartTick(startTick);
            EXPECT_EQ(os.RunProcess(), 0);
            ASSERT_EQ(MessagesShown(os), std::vector<std::string>{"restart needed"});
            const std::vector<std::uint32_t> elapsed = ElapsedAtEachTickRead(os);
            ASSERT_GE(elapsed.size(), 2u);
            EXPECT_GT(elapsed.back(), 20000u);
            EXPECT_LE(elapsed[elapsed.size() - 2], 20000u);
            // The reading past the deadline belongs to the attempt just before the message.
            EXPECT_LT(elapsed.back(), 20000u + 250u + 3u * callMs);
        }
    }
}

// The first open attempt takes a chosen time and every later one 249 ms, so that the clock reading
// after the 40th attempt lands 1 ms before, on, or 1 ms after the 20,000 ms limit; the next one
// comes 499 ms later. Only a reading past the limit runs the deadline action: in update mode the
// restart-needed message and the logon retry, in restart mode the silent end.
TEST(ReleaseWait, DeadlineActionRunsOnTheFirstReadingPastTheLimitWithCallsOfUnevenCost)
{
    struct Case {
        std::uint32_t firstAttemptMs;
        std::uint32_t readingAtTheLimit;
        std::uint32_t deadlineReading;
    };
    const Case cases[] = {{39, 19999, 20498}, {40, 20000, 20499}, {41, 20001, 20001}};
    for (const Case& c : cases) {
        for (const std::uint32_t startTick : {0u, 0xFFFFFFFFu - 10000u}) {
            for (const char* arguments : {"", "/runaw"}) {
                const bool updateMode = *arguments == '\0';
                SCOPED_TRACE(std::string(updateMode ? "update" : "restart") + " mode, reading " +
                             std::to_string(c.readingAtTheLimit) + " from tick " + std::to_string(startTick));
                SimOs os = updateMode ? FolderWithUpdate() : FolderWithoutUpdate(arguments);
                os.HoldForever(MainExe);
                os.SetStartTick(startTick);
                os.callCostMs = [&c](Op op, std::size_t nth) -> std::uint32_t {
                    if (op != Op::OpenExclusive)
                        return 0;
                    return nth == 0 ? c.firstAttemptMs : 249;
                };
                EXPECT_EQ(os.RunProcess(), 0);

                const std::vector<std::uint32_t> elapsed = ReadingsSince(os, startTick);
                EXPECT_NE(std::find(elapsed.begin(), elapsed.end(), c.readingAtTheLimit), elapsed.end());
                if (updateMode) {
                    ASSERT_EQ(MessagesShown(os), std::vector<std::string>{"restart needed"});
                    EXPECT_EQ(ReadingBeforeFirst(os, Op::ShowMessage) - startTick, c.deadlineReading);
                    EXPECT_EQ(RunOnceCommandLine(os), "\"" + UpdaterExe + "\" /ls1 /norun");
                } else {
                    EXPECT_TRUE(os.messages.empty());
                    EXPECT_TRUE(os.starts.empty());
                    EXPECT_EQ(elapsed.back(), c.deadlineReading);
                    EXPECT_EQ(os.log.back().op, Op::TickCount) << "the run ends right after that reading";
                }
            }
        }
    }
}

// Restart mode only waits to start the application again. A new version delivered meanwhile is left
// for an update-mode run: at the deadline the run still ends without a word, a start or a logon
// retry, whenever the new file appears.
TEST(RestartMode, NewFileArrivingDuringTheWaitLeavesTheDeadlineSilent)
{
    for (const std::uint64_t arrivesAtMs : {0u, 5000u, 19750u, 20000u}) {
        SCOPED_TRACE("Korvel8.Exe.new arrives at " + std::to_string(arrivesAtMs) + " ms");
        SimOs os = FolderWithoutUpdate("/runaw");
        os.HoldForever(MainExe);
        os.betweenCalls = [arrivesAtMs](SimOs& world, const Call& call) {
            if (call.op == Op::Pause && world.NowMs() >= arrivesAtMs && !world.Exists(NewExe))
                world.files[NewExe] = {"new"};
        };
        EXPECT_EQ(os.RunProcess(), 0);
        EXPECT_TRUE(os.Exists(NewExe));
        EXPECT_TRUE(os.messages.empty());
        EXPECT_TRUE(os.starts.empty());
        EXPECT_EQ(os.CountCalls(Op::CreateUserKey), 0u);
        EXPECT_TRUE(os.registry.empty());
        EXPECT_EQ(os.VersionOf(MainExe), "old");
        EXPECT_EQ(os.VersionOf(NewExe), "new");
        EXPECT_EQ(os.log.back().atMs, 20250u);
    }
}

} // namespace
