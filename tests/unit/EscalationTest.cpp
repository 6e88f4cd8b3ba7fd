#include "Folder.h"

#include "Updater/Updater.h"

#include <gtest/gtest.h>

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
const Messages FiveTimesManual(5, "manual steps");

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
    {Trigger::Deadline, "/ls1 /norun", FiveTimesManual, NoRetry, "old", "new", false},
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
    SimOs os = FolderWithUpdate();
    os.HoldForever(MainExe);
    std::vector<std::string> writtenWhileOpen;
    os.user = [&writtenWhileOpen](SimOs& world, const ShownMessage&) {
        writtenWhileOpen.push_back(RunOnceCommandLine(world));
    };
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(writtenWhileOpen, std::vector<std::string>{""});
    EXPECT_EQ(RunOnceCommandLine(os), RetryAtStage1);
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

// Messages come every 250 ms from 20,250 ms; the fifth ends the run unless its attempt succeeded.
TEST(StageOneBound, RunEndsAfterFiveManualStepsMessagesUnlessTheLastAttemptSucceeded)
{
    struct Case {
        std::uint64_t heldMs;
        Messages messages;
        std::vector<std::uint64_t> messageTimes;
        std::string mainAfterwards;
    };
    const Messages fiveThenCompletion = {"manual steps", "manual steps", "manual steps", "manual steps",
                                         "manual steps", "completion"};
    const Messages fourThenCompletion = {"manual steps", "manual steps", "manual steps", "manual steps",
                                         "completion"};
    const Case cases[] = {
        {1000000, FiveTimesManual, {20250, 20500, 20750, 21000, 21250}, "old"},
        {21251, FiveTimesManual, {20250, 20500, 20750, 21000, 21250}, "old"},
        {21250, fiveThenCompletion, {20250, 20500, 20750, 21000, 21250, 22750}, "new"},
        {21000, fourThenCompletion, {20250, 20500, 20750, 21000, 22500}, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("held for " + std::to_string(c.heldMs) + " ms");
        SimOs os = FolderWithUpdate("/ls1 /norun");
        os.HoldFor(MainExe, c.heldMs);
        EXPECT_EQ(os.RunProcess(), 0);
        EXPECT_EQ(MessagesShown(os), c.messages);
        EXPECT_EQ(TimesOf(os, Op::ShowMessage), c.messageTimes);
        EXPECT_EQ(os.VersionOf(MainExe), c.mainAfterwards);
        EXPECT_TRUE(os.registry.empty());
    }
}

} // namespace
