#include "Folder.h"

#include "Updater/Updater.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Messages = std::vector<std::string>;


enum class Trigger { Deadline, AttributeResetRefused, DeleteRefused, AttributeResetAndDeleteRefused };

const char* Name(Trigger trigger)
{
    switch (trigger) {
    case Trigger::Deadline: return "deadline";
    case Trigger::AttributeResetRefused: return "attribute reset refused";
    case Trigger::DeleteRefused: return "delete refused";
    case Trigger::AttributeResetAndDeleteRefused: return "attribute reset and delete refused";
    }
    return "";
}

void Arrange(SimOs& os, Trigger trigger)
{
    switch (trigger) {
    case Trigger::Deadline: os.HoldForever(MainExe); break;
    case Trigger::AttributeResetRefused: os.failingOps = {Op::ResetAttributes}; break;
    case Trigger::DeleteRefused: os.failingOps = {Op::RemoveFile}; break;
    case Trigger::AttributeResetAndDeleteRefused: os.failingOps = {Op::ResetAttributes, Op::RemoveFile}; break;
    }
}

const std::string RetryAtStage1 = "\"C:\\Apps\\Korvel\\Updater.exe\" /ls1 /norun";
const std::string RetryAtStage2 = "\"C:\\Apps\\Korvel\\Updater.exe\" /ls2 /norun";
const std::string NoRetry;
const Messages Restart = {"restart needed"};
const Messages Manual = {"manual steps"};
// At stage 1 with a user who dismisses each request at once: one every 250 ms from 20,250 ms until
// 30 s have passed since the first.
const Messages StageOneRequestsForThirtySeconds(121, "manual steps");

struct EscalationCase {
    Trigger trigger;
    std::string arguments;
    Messages messages;
    std::string runOnce;
    std::string mainAfterwards;
    std::string newAfterwards;
    bool started;
};

const EscalationCase EscalationCases[] = {
    {Trigger::Deadline, "", Restart, RetryAtStage1, "old", "new", false},
    {Trigger::Deadline, "/ls1 /norun", StageOneRequestsForThirtySeconds, NoRetry, "old", "new", false},
    {Trigger::Deadline, "/ls2 /norun", Restart, RetryAtStage1, "old", "new", false},
    {Trigger::Deadline, "/ls3 /norun", Restart, RetryAtStage1, "old", "new", false},
    {Trigger::AttributeResetRefused, "", Restart, RetryAtStage2, "old", "new", false},
    {Trigger::AttributeResetRefused, "/ls1 /norun", Restart, RetryAtStage2, "old", "new", false},
    {Trigger::AttributeResetRefused, "/ls2 /norun", {"manual steps", "completion"}, NoRetry, "new", "", false},
    {Trigger::AttributeResetRefused, "/ls2", Manual, NoRetry, "new", "", true},
    {Trigger::AttributeResetRefused, "/ls3 /norun", Restart, RetryAtStage2, "old", "new", false},
    {Trigger::DeleteRefused, "", Manual, NoRetry, "old", "new", false},
    {Trigger::DeleteRefused, "/ls1 /norun", Manual, NoRetry, "old", "new", false},
    {Trigger::DeleteRefused, "/ls2 /norun", Manual, NoRetry, "old", "new", false},
    {Trigger::DeleteRefused, "/ls3 /norun", Manual, NoRetry, "old", "new", false},
    {Trigger::AttributeResetAndDeleteRefused, "", Restart, RetryAtStage2, "old", "new", false},
    {Trigger::AttributeResetAndDeleteRefused, "/ls2 /norun", {"manual steps", "manual steps"}, NoRetry, "old",
     "new", false},
};

TEST(Escalation, DecisionTable)
{
    for (const EscalationCase& c : EscalationCases) {
        SCOPED_TRACE(std::string(Name(c.trigger)) + ", arguments: " + c.arguments);
        SimOs os = FolderWithUpdate(c.arguments);
        Arrange(os, c.trigger);
        EXPECT_EQ(os.RunProcess(), 0);
        EXPECT_EQ(MessagesShown(os), c.messages);
        EXPECT_EQ(RunOnceCommandLine(os), c.runOnce);
        EXPECT_EQ(os.VersionOf(MainExe), c.mainAfterwards);
        EXPECT_EQ(os.VersionOf(NewExe), c.newAfterwards);
        EXPECT_EQ(os.starts.size(), c.started ? 1u : 0u);
        EXPECT_EQ(os.keysLeftOpen, 0u);
    }
}

TEST(Escalation, LogonRetryIsWrittenOnlyOnceTheRestartMessageIsDismissed)
{
    for (const Trigger trigger : {Trigger::Deadline, Trigger::AttributeResetRefused}) {
        SCOPED_TRACE(Name(trigger));
        SimOs os = FolderWithUpdate();
        Arrange(os, trigger);
        std::vector<std::string> writtenWhileOpen;
        os.user = [&writtenWhileOpen](SimOs& world, const ShownMessage&) {
            writtenWhileOpen.push_back(RunOnceCommandLine(world));
        };
        EXPECT_EQ(os.RunProcess(), 0);
        EXPECT_EQ(writtenWhileOpen, std::vector<std::string>{""});
        EXPECT_EQ(RunOnceCommandLine(os), trigger == Trigger::Deadline ? RetryAtStage1 : RetryAtStage2);
    }
}

TEST(Escalation, StagesOutsideOneToThreeWriteNothing)
{
    for (const int stage : {0, 4, 255}) {
        SCOPED_TRACE("stage " + std::to_string(stage));
        SimOs os = FolderWithUpdate();
        Updater updater(os);
        updater.ScheduleLogonRetry(static_cast<std::uint8_t>(stage));
        EXPECT_EQ(os.CountCalls(Op::CreateUserKey), 1u);
        EXPECT_EQ(os.CountCalls(Op::WriteStringValue), 0u);
        EXPECT_EQ(os.CountCalls(Op::CloseKey), 1u);
        EXPECT_EQ(RunOnceCommandLine(os), "");
    }
}

// At stage 1 the application still holds its executable; the user acts at the first manual-steps
// message. Once Korvel8.Exe.new is gone there is nothing left to ask for.
TEST(StageOneBound, RunEndsOnceTheNewFileIsGone)
{
    struct Case {
        const char* what;
        std::function<void(SimOs&)> userAction;
        std::string mainAfterwards;
    };
    const Case cases[] = {
        {"the user deletes Korvel8.Exe.new", [](SimOs& world) { world.files.erase(NewExe); }, "old"},
        {"the user closes the application and does the manual steps",
         [](SimOs& world) {
             world.Release(MainExe);
             world.files[MainExe] = world.files[NewExe];
             world.files.erase(NewExe);
         },
         "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimOs os = FolderWithUpdate("/ls1 /norun");
        os.HoldForever(MainExe);
        os.user = [&c](SimOs& world, const ShownMessage&) { c.userAction(world); };
        EXPECT_EQ(os.RunProcess(), 0);
        EXPECT_EQ(MessagesShown(os), Manual);
        EXPECT_EQ(os.log.back().atMs, 20500u);
        EXPECT_EQ(os.VersionOf(MainExe), c.mainAfterwards);
        EXPECT_EQ(os.CountCalls(Op::RemoveFile) + os.CountCalls(Op::RenameFile), 0u);
        EXPECT_TRUE(os.starts.empty());
    }
}

// The run gives up after a failed attempt once it has asked at least 5 times and for at least 30 s
// since the first request (at 20,250 ms); an attempt that obtains the lock always lets the update
// go on, after one more request.
TEST(StageOneBound, RunGivesUpOnlyAfterFiveRequestsAndThirtySeconds)
{
    struct Case {
        const char* what;
        std::uint32_t userDelayMs;
        std::uint64_t heldMs;
        std::size_t requests;
        std::uint64_t lastRequestAtMs;
        std::string mainAfterwards;
    };
    const Case cases[] = {
        {"quick user, application never exits", 0, Forever, 121, 50250, "old"},
        {"quick user, application exits 10 s after the deadline", 0, 30000, 40, 30000, "new"},
        {"quick user, application exits on the last attempt", 0, 50250, 121, 50250, "new"},
        {"quick user, application exits just after it", 0, 50251, 121, 50250, "old"},
        {"slow user, application never exits", 10000, Forever, 5, 61250, "old"},
        {"slow user, application exits on the fifth attempt", 10000, 61250, 5, 61250, "new"},
        {"slow user, application exits just after it", 10000, 61251, 5, 61250, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimOs os = FolderWithUpdate("/ls1 /norun");
        os.HoldFor(MainExe, c.heldMs);
        os.userDelayMs = c.userDelayMs;
        EXPECT_EQ(os.RunProcess(), 0);
        const bool updated = c.mainAfterwards == "new";
        Messages expected(c.requests, "manual steps");
        if (updated)
            expected.push_back("completion");
        EXPECT_EQ(MessagesShown(os), expected);
        ASSERT_GE(os.messages.size(), c.requests);
        EXPECT_EQ(os.messages[0].atMs, 20250u);
        EXPECT_EQ(os.messages[c.requests - 1].atMs, c.lastRequestAtMs);
        EXPECT_EQ(os.VersionOf(MainExe), c.mainAfterwards);
        EXPECT_EQ(os.VersionOf(NewExe), updated ? "" : "new");
        EXPECT_TRUE(os.registry.empty());
    }
}

// Stage 1, the application never exits, the user answers each request at once. Each open attempt
// takes 249 ms and the first request a chosen time, so that the reading after the 61st request lands
// 1 ms before, on, or 1 ms after 30,000 ms since the first one; the next comes 499 ms later. The run
// gives up on the first reading at or past the bound.
TEST(StageOneBound, GivesUpOnTheFirstReadingAtTheBoundWithCallsOfUnevenCost)
{
    struct Case {
        std::uint32_t firstRequestMs;
        std::uint32_t readingAtTheBound;
        std::size_t requests;
        std::uint32_t givenUpAt;
    };
    const Case cases[] = {{59, 29999, 62, 30498}, {60, 30000, 61, 30000}, {61, 30001, 61, 30001}};
    for (const Case& c : cases) {
        SCOPED_TRACE("reading " + std::to_string(c.readingAtTheBound));
        SimOs os = FolderWithUpdate("/ls1 /norun");
        os.HoldForever(MainExe);
        os.callCostMs = [&c](Op op, std::size_t nth) -> std::uint32_t {
            if (op == Op::OpenExclusive)
                return 249;
            return op == Op::ShowMessage && nth == 0 ? c.firstRequestMs : 0;
        };
        EXPECT_EQ(os.RunProcess(), 0);

        const std::uint32_t firstRequest = ReadingBeforeFirst(os, Op::ShowMessage);
        const std::vector<std::uint32_t> elapsed = ReadingsSince(os, firstRequest);
        EXPECT_NE(std::find(elapsed.begin(), elapsed.end(), c.readingAtTheBound), elapsed.end());
        EXPECT_EQ(MessagesShown(os), Messages(c.requests, "manual steps"));
        EXPECT_EQ(elapsed.back(), c.givenUpAt);
        EXPECT_EQ(os.log.back().op, Op::TickCount) << "the run ends right after that reading";
        EXPECT_EQ(os.VersionOf(MainExe), "old");
        EXPECT_TRUE(os.registry.empty());
    }
}

} // namespace
