// The application's whole part in an update, and in a restart, with the real Updater.exe.
#include "ClientFolder.h"
#include "MessageBoxes.h"
#include "Processes.h"

#include <KorvelUpdate.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::int64_t SettleDelayMs = 1500;

std::string FolderAsCurrentDirectory(const TestFolder& folder)
{
    return folder.Dir().substr(0, folder.Dir().size() - 1);
}

std::int64_t ExitOfFirstRun(const TestFolder& folder)
{
    for (const CompanionEvent& event : folder.CompanionEvents())
        if (event.event == "exiting")
            return event.atMs;
    return -1;
}

TEST(HandOver, Version1DeliversVersion2StartsTheUpdaterAndVersion2Runs)
{
    TestFolder folder(Layout::Installed);
    const std::string download = DownloadDir(folder) + "Korvel8 8.1.exe";
    WriteBytes(download, DemoApp(2));

    const DWORD status = RunApplication(folder, "/update " + Quoted(download) + " " + Sha256Of(download));

    ASSERT_EQ(status, static_cast<DWORD>(KORVEL_OK)) << StatusText(status);
    const auto starts = folder.WaitForStarts(2, 20000);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].version, 1);
    EXPECT_EQ(starts[1].version, 2);
    EXPECT_EQ(starts[1].arguments, "");
    // The updater runs in the application's folder and starts the new version there.
    EXPECT_EQ(starts[1].currentDirectory, FolderAsCurrentDirectory(folder));
    EXPECT_GE(starts[1].atMs - ExitOfFirstRun(folder), SettleDelayMs);
    for (int waited = 0; waited < 5000 && folder.Exists("Korvel8.Exe.new"); waited += 50)
        Sleep(50);
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 2);
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new"));
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new.part"));
}

// The message box that a process of this session shows with that caption, waiting up to timeoutMs.
bool WaitForMessageBox(const char* caption, DWORD timeoutMs, MessageBoxView& box)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        const HWND window = FindWindowA("#32770", caption);
        DWORD processId = 0;
        if (window != nullptr && GetWindowThreadProcessId(window, &processId) != 0 &&
            FindMessageBox(processId, box) && box.caption == caption)
            return true;
        Sleep(50);
    }
    return false;
}

// Started with 0, the updater tells the user that the update is complete instead of starting it.
TEST(HandOver, WithoutAStartAfterwardsTheUserIsToldTheUpdateIsComplete)
{
    TestFolder folder(Layout::Installed);
    const std::string download = DownloadDir(folder) + "Korvel8 8.1.exe";
    WriteBytes(download, DemoApp(2));

    const DWORD status = RunApplication(folder, "/update " + Quoted(download) + " " + Sha256Of(download) + " /norun");

    ASSERT_EQ(status, static_cast<DWORD>(KORVEL_OK)) << StatusText(status);
    MessageBoxView notice;
    ASSERT_TRUE(WaitForMessageBox("Update complete", 20000, notice)) << "no completion notice";
    EXPECT_EQ(notice.text, "Korvel has been updated");
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 2);
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new"));
    PressOk(notice);
    EXPECT_EQ(folder.WaitForStarts(2, 2000).size(), 1u) << "only version 1's own start";
}

// A restart brings back what the folder holds once the updater has run: the same version, or the
// delivered one, which the updater installs on the way.
struct RestartCase {
    const char* name;
    Layout layout;
    int version;
};

class Restart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Restart, StartsTheInstalledVersionAgain)
{
    TestFolder folder(GetParam().layout);

    const DWORD status = RunApplication(folder, "/restart");

    ASSERT_EQ(status, static_cast<DWORD>(KORVEL_OK)) << StatusText(status);
    const auto starts = folder.WaitForStarts(2, 20000);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].version, GetParam().version);
    EXPECT_EQ(starts[1].arguments, "");
    EXPECT_EQ(starts[1].currentDirectory, FolderAsCurrentDirectory(folder));
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(HandOver, Restart,
                         ::testing::Values(RestartCase{"NothingPending", Layout::Installed, 1},
                                           RestartCase{"UpdatePending", Layout::UpdateDelivered, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Korvel8.Exe.new vanishes after the library saw it and before the updater looks: started with
// "/runaw", the updater starts the current version again instead of leaving the user with none.
TEST(HandOver, NewFileGoneBeforeTheUpdaterLooksStartsTheCurrentVersionAgain)
{
    TestFolder folder(Layout::UpdateDelivered);

    const DWORD status = RunApplication(folder, "/startremoving 1000");

    ASSERT_EQ(status, static_cast<DWORD>(KORVEL_OK)) << StatusText(status);
    const auto events = folder.CompanionEvents();
    ASSERT_GE(events.size(), 2u);
    ASSERT_EQ(events[1].event, "updater started, new file removed");
    const auto starts = folder.WaitForStarts(2, 20000);
    ASSERT_EQ(starts.size(), 2u) << "the application was not started again";
    EXPECT_EQ(starts[1].version, 1);
    EXPECT_EQ(starts[1].arguments, "");
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 1);
}

// While the application holds its executable, nobody may open it exclusively; reading it stays
// possible; once the application has exited, the exclusive open succeeds.
TEST(HandOver, HoldLastsExactlyAsLongAsTheApplication)
{
    TestFolder folder(Layout::Installed);
    const Process application(Quoted(folder.Path("Korvel8.Exe")) + " /hold 3000", folder.WorkingDirectory());
    const auto opened = [&](DWORD share) {
        const HANDLE file = CreateFileA(folder.Path("Korvel8.Exe").c_str(), GENERIC_READ, share, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return file != INVALID_HANDLE_VALUE ? ERROR_SUCCESS : error;
    };
    for (int waited = 0; waited < 20000 && folder.CompanionEvents().size() < 2; waited += 20)
        Sleep(20);
    ASSERT_EQ(folder.CompanionEvents().size(), 2u) << "the application did not report its hold";

    EXPECT_EQ(opened(0), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(opened(FILE_SHARE_READ), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(application.WaitForExit(10000));
    EXPECT_EQ(opened(0), static_cast<DWORD>(ERROR_SUCCESS));
}

struct UpdaterCase {
    const char* name;
    void (*prepare)(const TestFolder&);
    KorvelStatus status;
};

void Delivered(const TestFolder& folder)
{
    folder.InstallCompanion(2, "Korvel8.Exe.new");
}

class StartingTheUpdater : public ::testing::TestWithParam<UpdaterCase> {};

TEST_P(StartingTheUpdater, ReportsWhatStandsInTheWay)
{
    TestFolder folder(Layout::Installed);
    GetParam().prepare(folder);

    const DWORD status = RunApplication(folder, "/start");

    EXPECT_EQ(status, static_cast<DWORD>(GetParam().status)) << StatusText(status);
}

INSTANTIATE_TEST_SUITE_P(
    HandOver, StartingTheUpdater,
    ::testing::Values(UpdaterCase{"UpdaterMissing",
                                  [](const TestFolder& f) {
                                      Delivered(f);
                                      ASSERT_TRUE(DeleteFileA(f.Path("Updater.exe").c_str()));
                                  },
                                  KORVEL_UPDATER_MISSING},
                      UpdaterCase{"UpdaterIsAFolder",
                                  [](const TestFolder& f) {
                                      Delivered(f);
                                      ASSERT_TRUE(DeleteFileA(f.Path("Updater.exe").c_str()));
                                      ASSERT_TRUE(CreateDirectoryA(f.Path("Updater.exe").c_str(), nullptr));
                                  },
                                  KORVEL_UPDATER_MISSING},
                      UpdaterCase{"UpdaterIsNoProgram",
                                  [](const TestFolder& f) {
                                      Delivered(f);
                                      WriteBytes(f.Path("Updater.exe"), "not a program");
                                  },
                                  KORVEL_START_FAILED},
                      UpdaterCase{"NothingPendingAndNoUpdater",
                                  [](const TestFolder& f) { ASSERT_TRUE(DeleteFileA(f.Path("Updater.exe").c_str())); },
                                  KORVEL_NOTHING_PENDING}),
    [](const auto& info) { return std::string(info.param.name); });

// What the library starts, seen through a stand-in for Updater.exe that records its start: version 2
// of the demo application, which writes its arguments and current directory to the same log.
struct ArgumentCase {
    const char* name;
    const char* command;
    bool pending;
    KorvelStatus status;
    const char* updaterArguments; // nullptr: nothing may be started
};

class UpdaterArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(UpdaterArguments, StartTheUpdaterOnlyWhenThereIsSomethingToDo)
{
    TestFolder folder(Layout::Installed);
    folder.InstallCompanion(2, "Updater.exe");
    if (GetParam().pending)
        folder.InstallCompanion(2, "Korvel8.Exe.new");

    const DWORD status = RunApplication(folder, GetParam().command);

    EXPECT_EQ(status, static_cast<DWORD>(GetParam().status)) << StatusText(status);
    const auto starts = folder.WaitForStarts(2, GetParam().updaterArguments != nullptr ? 20000 : 2000);
    if (GetParam().updaterArguments == nullptr) {
        EXPECT_EQ(starts.size(), 1u) << "something was started";
        return;
    }
    ASSERT_EQ(starts.size(), 2u) << "the updater was not started";
    EXPECT_EQ(starts[1].version, 2);
    EXPECT_EQ(starts[1].arguments, GetParam().updaterArguments);
    EXPECT_EQ(starts[1].currentDirectory, FolderAsCurrentDirectory(folder));
}

INSTANTIATE_TEST_SUITE_P(
    HandOver, UpdaterArguments,
    ::testing::Values(ArgumentCase{"StartAfterwards", "/start", true, KORVEL_OK, "/runaw"},
                      ArgumentCase{"NoStartAfterwards", "/start 0", true, KORVEL_OK, "/norun"},
                      ArgumentCase{"NothingPending", "/start", false, KORVEL_NOTHING_PENDING, nullptr},
                      ArgumentCase{"NothingPendingNoStartAfterwards", "/start 0", false, KORVEL_NOTHING_PENDING,
                                   nullptr},
                      ArgumentCase{"Restart", "/restart", false, KORVEL_OK, "/runaw"},
                      ArgumentCase{"RestartWithUpdatePending", "/restart", true, KORVEL_OK, "/runaw"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PendingCase {
    const char* name;
    void (*prepare)(const TestFolder&);
    DWORD pending;
};

class UpdatePending : public ::testing::TestWithParam<PendingCase> {};

TEST_P(UpdatePending, TellsWhetherANewFileLiesBesideTheExecutable)
{
    TestFolder folder(Layout::Installed);
    GetParam().prepare(folder);
    EXPECT_EQ(RunApplication(folder, "/pending"), GetParam().pending);
}

INSTANTIATE_TEST_SUITE_P(
    HandOver, UpdatePending,
    ::testing::Values(PendingCase{"Nothing", [](const TestFolder&) {}, 0},
                      PendingCase{"NewFile", [](const TestFolder& f) { f.InstallCompanion(2, "Korvel8.Exe.new"); }, 1},
                      PendingCase{"OnlyATemporaryFile",
                                  [](const TestFolder& f) { f.InstallCompanion(2, "Korvel8.Exe.new.part"); }, 0},
                      PendingCase{"NewFileIsAFolder",
                                  [](const TestFolder& f) {
                                      ASSERT_TRUE(CreateDirectoryA(f.Path("Korvel8.Exe.new").c_str(), nullptr));
                                  },
                                  0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
