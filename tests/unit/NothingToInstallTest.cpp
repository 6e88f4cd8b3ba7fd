#include "Folder.h"

#include <gtest/gtest.h>

namespace {

using Messages = std::vector<std::string>;

// Wherever the run finds Korvel8.Exe.new gone, nothing is deleted or renamed, nothing is asked of
// the user and no logon retry is written. Only where the application has let go of its executable
// for the update is it started again, as it is.
struct Case {
    const char* what;
    std::string arguments;
    std::function<void(SimOs&)> arrange;
    std::string startedVersion;     // empty: nothing started
};

// Another process takes the new file the moment the updater has let go of Korvel8.Exe.
void TakenAfterTheRelease(SimOs& os)
{
    os.betweenCalls = [](SimOs& world, const Call& call) {
        if (call.op == Op::CloseFile)
            world.files.erase(NewExe);
    };
}

// The application never lets go; the new file is taken 10 s into the wait.
void TakenDuringAnEndlessWait(SimOs& os)
{
    os.HoldForever(MainExe);
    os.betweenCalls = [](SimOs& world, const Call& call) {
        if (call.op == Op::Pause && world.NowMs() >= 10000)
            world.files.erase(NewExe);
    };
}

void TakenBeforeARefusedAttributeReset(SimOs& os)
{
    os.failingOps = {Op::ResetAttributes};
    TakenAfterTheRelease(os);
}

const Case Cases[] = {
    {"at the swap", "", TakenAfterTheRelease, "old"},
    {"at the swap, /norun", "/norun", TakenAfterTheRelease, ""},
    {"at the swap, stage 2", "/ls2", TakenAfterTheRelease, "old"},
    {"at the deadline, stage 0", "", TakenDuringAnEndlessWait, ""},
    {"at the deadline, stage 1", "/ls1 /norun", TakenDuringAnEndlessWait, ""},
    {"at the deadline, stage 2", "/ls2 /norun", TakenDuringAnEndlessWait, ""},
    {"at the deadline, stage 3", "/ls3", TakenDuringAnEndlessWait, ""},
    {"at a refused attribute reset, stage 0", "", TakenBeforeARefusedAttributeReset, "old"},
    {"at a refused attribute reset, stage 0, /norun", "/norun", TakenBeforeARefusedAttributeReset, ""},
    {"at a refused attribute reset, stage 1", "/ls1 /norun", TakenBeforeARefusedAttributeReset, ""},
    {"at a refused attribute reset, stage 2", "/ls2", TakenBeforeARefusedAttributeReset, "old"},
    {"at a refused attribute reset, stage 3", "/ls3", TakenBeforeARefusedAttributeReset, "old"},
};

TEST(NothingToInstall, RunEndsQuietlyWhereverTheNewFileIsFoundGone)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::string(c.what) + ", arguments: " + c.arguments);
        SimOs os = FolderWithUpdate(c.arguments);
        c.arrange(os);
        EXPECT_EQ(os.RunProcess(), 0);
        EXPECT_TRUE(os.messages.empty());
        EXPECT_TRUE(os.registry.empty());
        EXPECT_EQ(os.CountCalls(Op::RemoveFile) + os.CountCalls(Op::RenameFile), 0u);
        EXPECT_EQ(os.VersionOf(MainExe), "old");
        EXPECT_EQ(StartedVersions(os), c.startedVersion);
    }
}

// The user removes the new file while being asked to restart: the logon run would have nothing to
// install, so it is not scheduled.
TEST(NothingToInstall, NewFileRemovedWhileTheRestartMessageIsOpenSchedulesNoLogonRun)
{
    const std::function<void(SimOs&)> triggers[] = {
        [](SimOs& os) { os.HoldForever(MainExe); },
        [](SimOs& os) { os.failingOps = {Op::ResetAttributes}; },
    };
    for (const auto& trigger : triggers) {
        SimOs os = FolderWithUpdate();
        trigger(os);
        os.user = [](SimOs& world, const ShownMessage&) { world.files.erase(NewExe); };
        EXPECT_EQ(os.RunProcess(), 0);
        EXPECT_EQ(MessagesShown(os), Messages{"restart needed"});
        EXPECT_EQ(os.CountCalls(Op::CreateUserKey), 0u);
        EXPECT_TRUE(os.registry.empty());
        EXPECT_EQ(os.VersionOf(MainExe), "old");
    }
}

} // namespace
