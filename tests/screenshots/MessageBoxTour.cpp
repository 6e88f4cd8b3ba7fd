// Photographs each message box that Updater.exe can show a user, as Wine draws it. The updater runs
// in an installation where users put the application, %LOCALAPPDATA%\Programs\Korvel, brought into
// each situation as the end-to-end tests bring it; each box is checked, photographed while it is
// open, and answered with OK. Run by scripts/screenshots, which names the folder for the pictures
// (KORVEL_SCREENSHOTS) and the program that takes them (KORVEL_SCREENSHOT_TAKER, with the arguments
// LEFT TOP WIDTH HEIGHT FILE), both as Unix paths.
#include "Expectations.h"
#include "MonotonicClock.h"
#include "Paths.h"
#include "Processes.h"
#include "RunOnce.h"
#include "StandIns.h"
#include "UnixShell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        throw std::runtime_error(std::string(name) + " is not set: run scripts/screenshots");
    return value;
}

std::string Quoted(const std::string& unixPath)
{
    return "'" + unixPath + "'";
}

// The Unix path Wine keeps a Windows path's file under (drive C: lies inside the Wine prefix).
std::string UnixPathOf(const std::string& windowsPath)
{
    using ToUnix = char*(CDECL*)(const wchar_t*);
    const FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void (*)()>(found));
    const std::wstring wide(windowsPath.begin(), windowsPath.end());
    char* const path = toUnix ? toUnix(wide.c_str()) : nullptr;
    if (path == nullptr)
        throw std::runtime_error("Wine has no Unix path for " + windowsPath);
    std::string result = path;
    HeapFree(GetProcessHeap(), 0, path);
    return result;
}

// The application installed per user, Korvel8.Exe at version 1, version 2 delivered beside it as
// Korvel8.Exe.new, and Updater.exe; removed again afterwards.
class Installation {
public:
    Installation() : dir_(LocalAppData() + "\\Programs\\Korvel\\")
    {
        // Where the Unix shell leaves its exit statuses.
        CreateDirectoryA(RunsRoot().c_str(), nullptr);
        Remove();
        CreateDirectoryA((LocalAppData() + "\\Programs").c_str(), nullptr);
        if (!CreateDirectoryA(dir_.c_str(), nullptr) ||
            !CopyFileA(UpdaterExe().c_str(), Path("Updater.exe").c_str(), TRUE) ||
            !CopyFileA(CompanionExe(1).c_str(), Path("Korvel8.Exe").c_str(), TRUE) ||
            !CopyFileA(CompanionExe(2).c_str(), Path("Korvel8.Exe.new").c_str(), TRUE))
            throw std::runtime_error("cannot lay out the installation in " + dir_);
    }
    ~Installation() { Remove(); }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + name; }

    // Sets the Unix immutable flag, which makes Wine refuse to reset the file's attributes.
    bool ForbidChanges(const std::string& name) const
    {
        return RunUnixShell("chattr +i " + Quoted(UnixPathOf(Path(name)))) == 0;
    }

private:
    static std::string LocalAppData()
    {
        char path[MAX_PATH];
        const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", path, sizeof path);
        if (length == 0 || length >= sizeof path)
            throw std::runtime_error("LOCALAPPDATA names no folder");
        return path;
    }

    void Remove() const
    {
        const std::string folder = UnixPathOf(LocalAppData()) + "/Programs/Korvel";
        RunUnixShell("chattr -R -i " + Quoted(folder) + " 2>/dev/null; rm -rf " + Quoted(folder));
    }

    std::string dir_;
};

// Saves the box's area of the screen as the picture `name`.
void Photograph(const MessageBoxView& box, const std::string& name)
{
    RECT area{};
    ASSERT_TRUE(GetWindowRect(box.window, &area));
    const std::string command = Quoted(Environment("KORVEL_SCREENSHOT_TAKER")) + " " + std::to_string(area.left) +
                                " " + std::to_string(area.top) + " " + std::to_string(area.right - area.left) + " " +
                                std::to_string(area.bottom - area.top) + " " +
                                Quoted(Environment("KORVEL_SCREENSHOTS") + "/" + name);
    ASSERT_EQ(RunUnixShell(command), 0) << command;
}

using OnBox = std::function<void(const ShownMessage& shown, std::size_t index)>;

// Runs the installation's Updater.exe with `arguments` from the installation's folder, calls `onBox`
// for each box while it is open, answers it with OK, and returns the boxes once the updater has
// ended. With `prepare`, the updater is held before its first instruction until `prepare` is done.
std::vector<ShownMessage> RunUpdater(const Installation& installation, const std::string& arguments,
                                     const OnBox& onBox, const BeforeProgramRuns& prepare = {})
{
    const Process updater("\"" + installation.Path("Updater.exe") + "\" " + arguments, installation.Dir(), prepare);
    const std::int64_t startedAtMs = MonotonicMs();
    std::vector<ShownMessage> shown;
    MessageBoxView box;
    while (MonotonicMs() - startedAtMs < 15000) {
        if (FindMessageBox(updater.Id(), box)) {
            shown.push_back({box, MonotonicMs() - startedAtMs});
            onBox(shown.back(), shown.size() - 1);
            PressOk(box);
        } else if (updater.HasExited()) {
            return shown;
        } else {
            Sleep(10);
        }
    }
    throw std::runtime_error("Updater.exe " + arguments + " did not end within 15 s");
}

class Tour : public ::testing::Test {
protected:
    // The situations that need a restart also register the updater for the next logon.
    void SetUp() override { RemoveLogonRetry(); }
    void TearDown() override { RemoveLogonRetry(); }

    Installation installation;
};

// The application handed over and exited; told not to start it again ("/norun"), the updater says
// that it is done.
TEST_F(Tour, CompletionNotice)
{
    const auto shown = RunUpdater(installation, "/norun", [](const ShownMessage& box, std::size_t) {
        ASSERT_TRUE(IsPlainBox(box, CompletionCaption, CompletionText));
        Photograph(box.box, "update-complete.png");
    });
    EXPECT_EQ(shown.size(), 1u);
}

// Korvel8.Exe cannot be replaced now (here: its attributes cannot be reset; equally when the
// application does not exit within 20 s): the updater asks for a restart and registers itself for
// the next logon.
TEST_F(Tour, RestartNeeded)
{
    ASSERT_TRUE(installation.ForbidChanges("Korvel8.Exe"));
    const auto shown = RunUpdater(installation, "", [](const ShownMessage& box, std::size_t) {
        ASSERT_TRUE(IsPlainBox(box, CouldNotUpdateCaption, RestartNeededText));
        Photograph(box.box, "restart-needed.png");
    });
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(ReadLogonRetry());
}

// At the logon after the restart, Korvel8.Exe still cannot be replaced: the user is told which
// file to delete and which to rename. The updater asks twice; the first is photographed.
TEST_F(Tour, ManualSteps)
{
    ASSERT_TRUE(installation.ForbidChanges("Korvel8.Exe"));
    const auto shown = RunUpdater(installation, "/ls2 /norun", [&](const ShownMessage& box, std::size_t index) {
        ASSERT_TRUE(IsPlainBox(box, CouldNotUpdateCaption, ManualStepsText(installation.Dir())));
        if (index == 0)
            Photograph(box.box, "manual-steps.png");
    });
    EXPECT_EQ(shown.size(), 2u);
}

// The logon registration itself fails (the registry refuses the value): after the restart-needed
// message the run-time reports the error.
TEST_F(Tour, ErrorReport)
{
    ASSERT_TRUE(installation.ForbidChanges("Korvel8.Exe"));
    const auto refuseRegistryWrites = [](HANDLE process) {
        ReplaceWithFailure(process, "advapi32.dll", "RegSetValueExA", ERROR_ACCESS_DENIED, 6 * 4);
    };
    const auto shown = RunUpdater(
        installation, "",
        [](const ShownMessage& box, std::size_t index) {
            if (index == 0)
                return;
            ASSERT_EQ(box.box.caption, "Application Error");
            ASSERT_EQ(box.box.text.rfind("Exception ERegistryException in module Updater.exe at ", 0), 0u)
                << box.box.text;
            Photograph(box.box, "error-report.png");
        },
        refuseRegistryWrites);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_FALSE(ReadLogonRetry());
}

} // namespace
