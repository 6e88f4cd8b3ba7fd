#include "Folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Messages = std::vector<std::string>;

// Another process acts the moment the updater closes its handle on the main executable.
void RightAfterTheRelease(SimOs& os, std::function<void(SimOs&)> action)
{
    os.betweenCalls = [action](SimOs& world, const Call& call) {
        if (call.op == Op::CloseFile)
            action(world);
    };
}

// Makes the n-th existence test of the run (counted from 1) report its file missing. In update mode
// they come in this order: Korvel8.Exe.new (the mode), Korvel8.Exe, Korvel8.Exe.new (before the delete).
void ExistenceTestErrs(SimOs& os, int n)
{
    auto seen = std::make_shared<int>(0);
    os.faultPlan = [n, seen](std::size_t, Op op) { return op == Op::FileExists && ++*seen == n; };
}

// The path of the one existence test that was made to fail.
std::string MissedByExistenceTest(const SimOs& os)
{
    for (const Call& call : os.log) {
        if (call.op == Op::FileExists && call.failed)
            return call.detail;
    }
    return {};
}

TEST(Swap, ReadOnlyHiddenSystemExecutableIsReplaced)
{
    SimOs os = FolderWithUpdate();
    os.files[MainExe].attributes = ReadOnly | Hidden | System | Archive;
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(os.VersionOf(MainExe), "new");
    EXPECT_FALSE(os.Exists(NewExe));
    ASSERT_EQ(os.starts.size(), 1u);
    EXPECT_EQ(os.starts[0].version, "new");
    EXPECT_TRUE(os.messages.empty());
}

// Another process removes Korvel8.Exe in the instant between the updater's last look at the folder
// and its delete: the delete fails, and the user is told what is left to do by hand.
TEST(Swap, ExecutableRemovedJustBeforeTheDeleteLeavesTheNewFileForTheManualSteps)
{
    SimOs os = FolderWithUpdate();
    os.betweenCalls = [](SimOs& world, const Call& call) {
        if (call.op == Op::FileExists && call.detail == NewExe && world.CountCalls(Op::CloseFile) == 1)
            world.files.erase(MainExe);
    };
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(MessagesShown(os), Messages{"manual steps"});
    EXPECT_FALSE(os.Exists(MainExe));
    EXPECT_EQ(os.VersionOf(NewExe), "new");
    EXPECT_TRUE(os.starts.empty());
}

TEST(Swap, ExecutableHeldAgainAfterTheReleaseKeepsBothFiles)
{
    SimOs os = FolderWithUpdate();
    os.files[MainExe].attributes = ReadOnly | Hidden;
    RightAfterTheRelease(os, [](SimOs& world) { world.HoldForever(MainExe); });
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(MessagesShown(os), Messages{"manual steps"});
    EXPECT_EQ(os.VersionOf(MainExe), "old");
    EXPECT_EQ(os.files[MainExe].attributes, Archive);
    EXPECT_EQ(os.VersionOf(NewExe), "new");
    EXPECT_TRUE(os.starts.empty());
    EXPECT_TRUE(os.registry.empty());
}

TEST(Swap, ExecutableGoneAfterTheReleaseIsReplacedByRenameAlone)
{
    SimOs os = FolderWithUpdate("/norun");
    RightAfterTheRelease(os, [](SimOs& world) { world.files.erase(MainExe); });
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(os.CountCalls(Op::RemoveFile), 0u);
    EXPECT_EQ(os.VersionOf(MainExe), "new");
    EXPECT_EQ(MessagesShown(os), Messages{"completion"});
}

// The existence test misses the old executable: the rename onto its name is refused, and the user is
// told what to do instead of being told that the update is done.
TEST(Swap, ExistenceTestMissingTheOldExecutableNeverReportsSuccess)
{
    for (const bool runAfterUpdate : {true, false}) {
        SCOPED_TRACE(runAfterUpdate ? "start afterwards" : "/norun");
        SimOs os = FolderWithUpdate(runAfterUpdate ? "" : "/norun");
        ExistenceTestErrs(os, 2);
        EXPECT_EQ(os.RunProcess(), 0);
        EXPECT_EQ(MissedByExistenceTest(os), MainExe);
        EXPECT_EQ(os.VersionOf(MainExe), "old");
        EXPECT_EQ(os.VersionOf(NewExe), "new");
        EXPECT_EQ(MessagesShown(os), Messages{"manual steps"});
        EXPECT_TRUE(os.starts.empty());
    }
}

TEST(Swap, RefusedRenameAfterTheDeleteAsksForTheRenameByHand)
{
    for (const bool runAfterUpdate : {true, false}) {
        SCOPED_TRACE(runAfterUpdate ? "start afterwards" : "/norun");
        SimOs os = FolderWithUpdate(runAfterUpdate ? "" : "/norun");
        os.failingOps = {Op::RenameFile};
        EXPECT_EQ(os.RunProcess(), 0);
        EXPECT_FALSE(os.Exists(MainExe));
        EXPECT_EQ(os.VersionOf(NewExe), "new");
        EXPECT_EQ(MessagesShown(os), Messages{"manual steps"});
        EXPECT_TRUE(os.starts.empty());
    }
}

// At stage 2 the refused attribute reset brings the manual steps; the user carries them out while
// the message is open. The file now named Korvel8.Exe is the new version and must stay.
TEST(Swap, NewFileGoneBeforeTheDeleteLeavesTheFolderAlone)
{
    SimOs os = FolderWithUpdate("/ls2 /norun");
    os.failingOps = {Op::ResetAttributes};
    os.user = [](SimOs& world, const ShownMessage&) {
        world.files.erase(MainExe);
        world.files[MainExe] = world.files[NewExe];
        world.files.erase(NewExe);
    };
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(MessagesShown(os), Messages{"manual steps"});
    EXPECT_EQ(os.VersionOf(MainExe), "new");
    EXPECT_EQ(os.CountCalls(Op::RemoveFile), 0u);
    EXPECT_EQ(os.CountCalls(Op::RenameFile), 0u);
    EXPECT_TRUE(os.starts.empty());
}

// Once the new file looks gone there is nothing to install: the application, which let go of its
// executable for the update, is started again as it is.
TEST(Swap, ExistenceTestMissingTheNewFileBeforeTheDeleteStartsTheOldVersionAgain)
{
    SimOs os = FolderWithUpdate();
    ExistenceTestErrs(os, 3);
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(MissedByExistenceTest(os), NewExe);
    EXPECT_EQ(os.VersionOf(MainExe), "old");
    EXPECT_EQ(os.VersionOf(NewExe), "new");
    EXPECT_EQ(os.CountCalls(Op::RemoveFile) + os.CountCalls(Op::RenameFile), 0u);
    EXPECT_TRUE(os.messages.empty());
    ASSERT_EQ(os.starts.size(), 1u);
    EXPECT_EQ(os.starts[0].version, "old");
}

// Found by fuzzing: the existence test misses the old executable and another process takes the new
// one right after the release. Nothing is left to install, so there is nothing to ask of the user.
TEST(Swap, NewFileTakenWhileTheOldOneWasMissedLeavesTheFolderAloneSilently)
{
    SimOs os = FolderWithUpdate("/norun");
    ExistenceTestErrs(os, 2);
    RightAfterTheRelease(os, [](SimOs& world) { world.files.erase(NewExe); });
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(os.VersionOf(MainExe), "old");
    EXPECT_EQ(os.CountCalls(Op::RenameFile), 0u);
    EXPECT_TRUE(os.messages.empty());
    EXPECT_TRUE(os.starts.empty());
}

// Found by fuzzing: the existence test misses the old executable, so the rename onto its name is
// refused and retried, and then misses the new file too. Nothing looks left to install: the old
// version is started again and both files stay for the next attempt.
TEST(Swap, ExistenceTestMissingBothFilesInTurnKeepsBothAndStartsTheOldVersion)
{
    SimOs os = FolderWithUpdate();
    auto seen = std::make_shared<int>(0);
    os.faultPlan = [seen](std::size_t, Op op) {
        if (op != Op::FileExists)
            return false;
        ++*seen;
        return *seen == 2 || *seen == 4;
    };
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(os.VersionOf(MainExe), "old");
    EXPECT_EQ(os.VersionOf(NewExe), "new");
    EXPECT_EQ(os.CountCalls(Op::RemoveFile), 0u);
    EXPECT_TRUE(os.messages.empty());
    EXPECT_EQ(StartedVersions(os), "old");
}

// Found by fuzzing: at stage 2 the refused attribute reset would ask for the manual steps although
// Korvel8.Exe.new is already gone.
TEST(Swap, AtStageTwoNoManualStepsAreAskedForOnceTheNewFileIsGone)
{
    SimOs os = FolderWithUpdate("/ls2 /norun");
    os.failingOps = {Op::ResetAttributes};
    RightAfterTheRelease(os, [](SimOs& world) { world.files.erase(NewExe); });
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_TRUE(os.messages.empty());
    EXPECT_EQ(os.VersionOf(MainExe), "old");
    EXPECT_EQ(os.CountCalls(Op::RemoveFile), 0u);
    EXPECT_TRUE(os.starts.empty());
}

} // namespace
