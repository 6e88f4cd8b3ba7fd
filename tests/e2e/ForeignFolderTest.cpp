// Folders whose names the system's ANSI code page cannot hold: a best-fit form of "Michał" is
// "Michal", another user's folder, and "Zoë-中文" has no form at all but with "?". The updater
// names its folder by the real path where its code page is UTF-8, and by the folder's short name
// where it runs under the system's code page (Windows before 10 version 1903, or the test build
// without the manifest's code page).
#include "Expectations.h"
#include "Paths.h"
#include "RunOnce.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

namespace {

// Every file of the folder with its bytes.
std::map<std::string, std::string> Contents(const TestFolder& folder)
{
    std::map<std::string, std::string> contents;
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA(folder.Path("*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return contents;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        std::ifstream file(folder.Path(entry.cFileName), std::ios::binary);
        contents[entry.cFileName] = std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return contents;
}

// Whether the updater under test takes UTF-8 through the ANSI calls: its manifest says so, read as
// the loader reads it.
bool UpdaterTakesUtf8()
{
    ACTCTXA request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    const std::string updater = UpdaterExe();
    request.lpSource = updater.c_str();
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    const HANDLE context = CreateActCtxA(&request);
    if (context == INVALID_HANDLE_VALUE)
        return false;
    using QuerySettings = NTSTATUS(NTAPI*)(DWORD, HANDLE, const wchar_t*, const wchar_t*, wchar_t*, SIZE_T, SIZE_T*);
    const auto query = reinterpret_cast<QuerySettings>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlQueryActivationContextApplicationSettings")));
    wchar_t value[32] = {};
    SIZE_T written = 0;
    const bool utf8 = query != nullptr &&
                      query(0, context, L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage",
                            value, 32, &written) == 0 &&
                      std::wstring(value) == L"UTF-8";
    ReleaseActCtx(context);
    return utf8;
}

// The folder as the updater under test names it: its real path, or its short form where the
// updater runs under the system's code page.
std::string UpdaterAppDir(const TestFolder& folder)
{
    if (UpdaterTakesUtf8())
        return folder.Dir();
    char shortDir[MAX_PATH];
    const DWORD length = GetShortPathNameA(folder.Dir().c_str(), shortDir, MAX_PATH);
    return std::string(shortDir, length < MAX_PATH ? length : 0);
}

std::wstring Wide(const std::string& utf8)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), &wide[0], size);
    return wide;
}

// The folder's name must be beyond the system's code page, or the test would show nothing.
::testing::AssertionResult SystemCodePageCannotHold(const std::string& name)
{
    const std::wstring wide = Wide(name);
    char codePage[8] = {};
    GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, codePage, sizeof codePage);
    BOOL usedDefault = FALSE;
    char ansi[MAX_PATH];
    WideCharToMultiByte(static_cast<UINT>(std::stoul(codePage)), WC_NO_BEST_FIT_CHARS, wide.c_str(),
                        static_cast<int>(wide.size()), ansi, sizeof ansi, nullptr, &usedDefault);
    if (usedDefault)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "code page " << codePage << " holds \"" << name << "\"";
}

// The folder's real name must reach the file system: a test program without a UTF-8 code page
// would make a folder named by UTF-8's bytes taken as the system code page's characters.
void ExpectRealName(const TestFolder& folder, const wchar_t* name)
{
    const std::string dir = folder.Dir().substr(0, folder.Dir().size() - 1);
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(Wide(dir).c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    EXPECT_TRUE(std::wstring(entry.cFileName) == name);
}

TEST(ForeignFolder, UpdatesItsOwnFolderAndNotTheOneABestFitWouldName)
{
    TestFolder own(Layout::UpdateDelivered, "Michał");
    TestFolder other(Layout::UpdateDelivered, "Michal");
    ExpectRealName(own, L"Micha\u0142");
    EXPECT_TRUE(SystemCodePageCannotHold("Michał"));
    const auto otherBefore = Contents(other);

    const UpdaterRun run = RunUpdater(own, "", 15000);

    ASSERT_EQ(run.exitStatus, 0u);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(own.VersionOf("Korvel8.Exe"), 2);
    EXPECT_FALSE(own.Exists("Korvel8.Exe.new"));
    const auto starts = own.WaitForStarts(1, 5000);
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts.empty() || starts[0].version == 2);
    const auto otherStarts = other.WaitForStarts(1, 1500);
    EXPECT_TRUE(otherStarts.empty()) << "the other installation was started, at version " << otherStarts[0].version;
    const auto otherAfter = Contents(other);
    EXPECT_TRUE(otherAfter == otherBefore) << "the other installation was changed: Korvel8.Exe is at version "
                                           << other.VersionOf("Korvel8.Exe") << ", Korvel8.Exe.new "
                                           << (other.Exists("Korvel8.Exe.new") ? "still there" : "gone");
}

TEST(ForeignFolder, CompletesTheUpdateInAFolderWithoutAnyFormInTheSystemCodePage)
{
    TestFolder folder(Layout::UpdateDelivered, "Zoë-中文");
    ExpectRealName(folder, L"Zo\u00EB-\u4E2D\u6587");
    EXPECT_TRUE(SystemCodePageCannotHold("Zoë-中文"));

    const UpdaterRun run = RunUpdater(folder, "/norun", 15000);

    ASSERT_EQ(run.exitStatus, 0u);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_TRUE(IsPlainBox(run.messages[0], CompletionCaption, CompletionText));
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 2);
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new"));
}

// The registry holds the value in UTF-16, so the logon run gets the path the updater wrote: the
// real one, or the short one that the system's code page holds. Shares the one RunOnce value.
TEST(ForeignFolderLogonRetry, RefusedAttributeResetSchedulesARunThatFindsTheFolder)
{
    RemoveLogonRetry();
    TestFolder folder(Layout::UpdateDelivered, "Zoë-中文");
    if (!folder.ForbidChanges("Korvel8.Exe"))
        GTEST_SKIP() << "the system refuses the Unix immutable flag (it takes root and a file system that has it)";
    const std::string appDir = UpdaterAppDir(folder);
    ASSERT_FALSE(appDir.empty());
    if (!UpdaterTakesUtf8())
        EXPECT_NE(appDir, folder.Dir()) << "the folder has no short name: the test shows nothing";
    std::cout << "the updater names its folder " << appDir << "\n";

    const UpdaterRun run = RunUpdater(folder, "", 15000);

    ASSERT_EQ(run.exitStatus, 0u);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_TRUE(IsPlainBox(run.messages[0], CouldNotUpdateCaption, RestartNeededText));
    const auto value = ReadLogonRetry();
    ASSERT_TRUE(value);
    const std::string command = "\"" + appDir + "Updater.exe\" /ls2 /norun";
    EXPECT_EQ(value->bytes, command + '\0');
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 1);

    // The computer restarts; the file can be changed again, and the system runs the value.
    folder.AllowChanges("Korvel8.Exe");
    RemoveLogonRetry();
    const UpdaterRun logonRun = RunCommandLine(folder, value->bytes.c_str(), 15000);

    ASSERT_EQ(logonRun.exitStatus, 0u);
    ASSERT_EQ(logonRun.messages.size(), 1u);
    EXPECT_TRUE(IsPlainBox(logonRun.messages[0], CompletionCaption, CompletionText));
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 2);
    RemoveLogonRetry();
}

// The user is told the files by the names the updater can use.
TEST(ForeignFolder, ManualStepsNameTheFolderAsTheUpdaterDoes)
{
    TestFolder folder(Layout::UpdateDelivered, "Zoë-中文");
    if (!folder.ForbidChanges("Korvel8.Exe"))
        GTEST_SKIP() << "the system refuses the Unix immutable flag (it takes root and a file system that has it)";

    const UpdaterRun run = RunUpdater(folder, "/ls2 /norun", 15000);

    ASSERT_EQ(run.exitStatus, 0u);
    ASSERT_FALSE(run.messages.empty());
    EXPECT_TRUE(IsPlainBox(run.messages[0], CouldNotUpdateCaption, ManualStepsText(UpdaterAppDir(folder))));
}

} // namespace
