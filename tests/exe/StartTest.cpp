#include "TestedExe.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A copy of the updater in a folder of its own, with nothing to install.
class StartTest : public testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        folder_ = std::string(temp) + "exe_tests_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder_.c_str(), nullptr);
        copy_ = folder_ + "\\Updater.exe";
        ASSERT_TRUE(CopyFileA(TestedExePath().c_str(), copy_.c_str(), FALSE)) << "error " << GetLastError();
    }

    void TearDown() override
    {
        DeleteFileA(copy_.c_str());
        RemoveDirectoryA(folder_.c_str());
    }

    std::string folder_;
    std::string copy_;
};

// The start-up steps of the release build (DLL search restricted, manifest read) let the run go on.
TEST_F(StartTest, EndsWithStatus0WhenThereIsNothingToInstall)
{
    std::string commandLine = "\"" + copy_ + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(copy_.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder_.c_str(),
                               &startup, &process))
        << "error " << GetLastError();
    const DWORD waited = WaitForSingleObject(process.hProcess, 30000);
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &status);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "still running after 30 s";
    EXPECT_EQ(status, 0u);
}

} // namespace
