// Update mode with the application gone or about to go: the new version takes the old one's place
// and is started, or the completion notice says that the update is done.
#include "Expectations.h"
#include "Processes.h"
#include "Updater/Updater.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

void SetLastWriteIn1970(const TestFolder& folder, const std::string& name)
{
    const HANDLE file = CreateFileA(folder.Path(name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const ULONGLONG unixEpoch = 116444736000000000ULL; // 1970-01-01, in 100 ns since 1601
    const FILETIME written{static_cast<DWORD>(unixEpoch), static_cast<DWORD>(unixEpoch >> 32)};
    const BOOL done = SetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    ASSERT_TRUE(done) << name;
}

struct FolderCase {
    const char* name;
    std::function<void(const TestFolder&)> prepare;
};

class UpdateWithApplicationGone : public ::testing::TestWithParam<FolderCase> {};

TEST_P(UpdateWithApplicationGone, InstallsAndStartsTheNewVersionAfterTheSettlePause)
{
    TestFolder folder(Layout::UpdateDelivered);
    GetParam().prepare(folder);

    const UpdaterRun run = RunUpdater(folder, "", 15000);

    ASSERT_EQ(run.exitStatus, 0u);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 2);
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new"));
    const auto starts = folder.WaitForStarts(1, 5000);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].version, 2);
    EXPECT_EQ(starts[0].arguments, "");
    EXPECT_EQ(starts[0].currentDirectory, folder.WorkingDirectory());
    EXPECT_TRUE(TookAbout(starts[0].atMs - run.startedAtMs, SettleDelayMs));
}

INSTANTIATE_TEST_SUITE_P(
    Update, UpdateWithApplicationGone,
    ::testing::Values(
        FolderCase{"PlainFiles", [](const TestFolder&) {}},
        FolderCase{"ReadOnlyHiddenMainExecutable",
                   [](const TestFolder& folder) {
                       const DWORD readOnlyHidden = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
                       SetFileAttributesA(folder.Path("Korvel8.Exe").c_str(), readOnlyHidden);
                       ASSERT_EQ(folder.Attributes("Korvel8.Exe") & readOnlyHidden, readOnlyHidden);
                   }},
        // A last-write time before 1980 has no DOS date; the files are found all the same.
        FolderCase{"NewFileWrittenIn1970",
                   [](const TestFolder& folder) { SetLastWriteIn1970(folder, "Korvel8.Exe.new"); }},
        FolderCase{"MainExecutableWrittenIn1970",
                   [](const TestFolder& folder) { SetLastWriteIn1970(folder, "Korvel8.Exe"); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct ArgumentsCase {
    const char* name;
    const char* arguments;
    bool notice; // the completion notice instead of a start
};

class UpdateOutcome : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(UpdateOutcome, ArgumentsChooseStartOrCompletionNotice)
{
    TestFolder folder(Layout::UpdateDelivered);
    int installedAtNotice = 0;

    const UpdaterRun run = RunUpdater(folder, GetParam().arguments, 15000, [&](const MessageBoxView&, std::size_t) {
        installedAtNotice = folder.VersionOf("Korvel8.Exe");
    });

    ASSERT_EQ(run.exitStatus, 0u);
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 2);
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new"));
    if (GetParam().notice) {
        ASSERT_EQ(run.messages.size(), 1u);
        EXPECT_TRUE(IsPlainBox(run.messages[0], CompletionCaption, CompletionText));
        EXPECT_TRUE(TookAbout(run.messages[0].afterMs, SettleDelayMs));
        EXPECT_EQ(installedAtNotice, 2) << "the notice comes once the new version is in place";
        EXPECT_TRUE(folder.WaitForStarts(1, 1500).empty());
    } else {
        EXPECT_TRUE(run.messages.empty());
        const auto starts = folder.WaitForStarts(1, 5000);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].version, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Update, UpdateOutcome,
                         ::testing::Values(ArgumentsCase{"NoRun", "/norun", true},
                                           ArgumentsCase{"QuotedNoRun", "\"/norun\"", true},
                                           ArgumentsCase{"StageThenNoRun", "/ls2 /norun", true},
                                           ArgumentsCase{"UnknownStageThenNoRun", "/ls7\t/norun", true},
                                           ArgumentsCase{"NoRunInCapitals", "/NORUN", false},
                                           ArgumentsCase{"RestartArgument", "/runaw", false},
                                           ArgumentsCase{"StageAlone", "/ls3", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Update, WaitsUntilTheApplicationLetsGoOfItsExecutable)
{
    TestFolder folder(Layout::UpdateDelivered);
    const auto application = StartApplication(folder, "/hold 3000");

    const UpdaterRun run = RunUpdater(folder, "", 15000);

    ASSERT_EQ(run.exitStatus, 0u);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 2);
    const auto starts = folder.WaitForStarts(2, 5000);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].version, 2);
    const auto events = folder.CompanionEvents();
    ASSERT_EQ(events[1].event, "exiting");
    EXPECT_TRUE(TookAbout(starts[1].atMs - events[1].atMs, SettleDelayMs));
}

} // namespace
