// The application installed in a folder whose name the ANSI code page (1252 in the test's Wine
// prefix) cannot hold: "Zoë-中文" has no 8-bit form at all, and "Michał" has the best-fit form
// "Michal", the name of another installation beside it. The library and the updater act on their
// own folder, and on no other.
#include "ClientFolder.h"

#include <KorvelUpdate.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct FolderCase {
    const char* name;
    const char* folder;  // UTF-8
    const char* sibling; // another installation beside it, or ""
};

class FolderName : public ::testing::TestWithParam<FolderCase> {
protected:
    std::wstring Inside(const std::string& name) const
    {
        return Wide(base_.Dir() + name); // the test's own folder has an ASCII name
    }

    // The other installation beside the application's, when the case has one.
    std::unique_ptr<Installation> Sibling() const
    {
        if (*GetParam().sibling == '\0')
            return nullptr;
        return std::make_unique<Installation>(Inside(GetParam().sibling));
    }

    TestFolder base_{Layout::UpdaterOnly};
};

// Version 1 delivers version 2 from a download folder of the same kind (by its wide path), hands
// over to the updater and exits; the updater installs version 2 there and starts it.
TEST_P(FolderName, WholeUpdateInstallsInThatFolderAndTouchesNoOther)
{
    const Installation application(Inside(GetParam().folder));
    const auto sibling = Sibling();
    if (sibling)
        sibling->Write(L"Korvel8.Exe.new", DemoApp(2));
    const auto siblingBefore = sibling ? sibling->Snapshot() : std::map<std::wstring, std::string>{};
    WriteBytes(base_.Path("checksum source.exe"), DemoApp(2));
    const std::string sha256 = Sha256Of(base_.Path("checksum source.exe"));
    const Installation downloads(Inside(std::string(GetParam().folder) + " downloads"));
    downloads.Write(L"Korvel8 8.1.exe", DemoApp(2));

    const DWORD status =
        application.Run(L"/update \"" + downloads.Path(L"Korvel8 8.1.exe") + L"\" " + Wide(sha256));

    ASSERT_EQ(status, static_cast<DWORD>(KORVEL_OK)) << StatusText(status);
    const auto starts = application.WaitForStarts(2, 20000);
    ASSERT_EQ(starts.size(), 2u) << "the new version was not started in " << GetParam().folder;
    EXPECT_EQ(starts[1].version, 2);
    EXPECT_EQ(starts[1].currentDirectory, Utf8(application.Dir()));
    for (int waited = 0; waited < 5000 && application.Exists(L"Korvel8.Exe.new"); waited += 50)
        Sleep(50);
    EXPECT_TRUE(application.Read(L"Korvel8.Exe") == DemoApp(2)) << "version 2 is not installed";
    EXPECT_FALSE(application.Exists(L"Korvel8.Exe.new"));
    if (sibling) {
        EXPECT_TRUE(sibling->Snapshot() == siblingBefore) << "the installation in " << GetParam().sibling << " changed";
    }
    EXPECT_TRUE(downloads.Read(L"Korvel8 8.1.exe") == DemoApp(2)) << "the download changed";
}

// The application restarted where it is installed, by the same version.
TEST_P(FolderName, RestartStartsTheApplicationInThatFolder)
{
    const Installation application(Inside(GetParam().folder));
    const auto sibling = Sibling();
    const auto siblingBefore = sibling ? sibling->Snapshot() : std::map<std::wstring, std::string>{};

    const DWORD status = application.Run(L"/restart");

    ASSERT_EQ(status, static_cast<DWORD>(KORVEL_OK)) << StatusText(status);
    const auto starts = application.WaitForStarts(2, 20000);
    if (sibling) {
        EXPECT_TRUE(sibling->Snapshot() == siblingBefore) << "the installation in " << GetParam().sibling << " changed";
    }
    ASSERT_EQ(starts.size(), 2u) << "the application was not started again in " << GetParam().folder;
    EXPECT_EQ(starts[1].version, 1);
    EXPECT_EQ(starts[1].currentDirectory, Utf8(application.Dir()));
}

INSTANTIATE_TEST_SUITE_P(
    Install, FolderName,
    ::testing::Values(FolderCase{"NoAnsiForm", "Zo\xc3\xab-\xe4\xb8\xad\xe6\x96\x87", ""},
                      FolderCase{"BestFitFormNamesAnotherInstallation", "Micha\xc5\x82", "Michal"}),
    [](const auto& info) { return std::string(info.param.name); });

// The 8-bit call reads a path as the system's 8-bit file calls do: "ë" is in the code page.
TEST(Delivery, AnsiPathInTheCodePageIsReadAsTheSystemReadsIt)
{
    TestFolder base(Layout::UpdaterOnly);
    const Installation application(Wide(base.Dir() + "application"));
    const Installation downloads(Wide(base.Dir() + "Zo\xc3\xab downloads"));
    downloads.Write(L"Korvel8 8.1.exe", DemoApp(2));

    const DWORD status = application.Run(L"/deliver \"" + downloads.Path(L"Korvel8 8.1.exe") + L"\" -");

    EXPECT_EQ(status, static_cast<DWORD>(KORVEL_OK)) << StatusText(status);
    EXPECT_TRUE(application.Read(L"Korvel8.Exe.new") == DemoApp(2));
}

// A download in a folder the code page cannot hold, such as a %TEMP% with the user's name in it:
// the wide call delivers it; the 8-bit path that an 8-bit program gets for it names no file.
TEST(Delivery, WidePathFromAFolderOutsideTheCodePage)
{
    TestFolder base(Layout::UpdaterOnly);
    const Installation application(Wide(base.Dir() + "application"));
    const Installation downloads(Wide(base.Dir() + "Temp of Zo\xc3\xab-\xe4\xb8\xad\xe6\x96\x87"));
    downloads.Write(L"Korvel8 8.1.exe", DemoApp(2));
    const std::wstring download = L" \"" + downloads.Path(L"Korvel8 8.1.exe") + L"\" -";

    const DWORD narrow = application.Run(L"/deliver" + download);
    EXPECT_EQ(narrow, static_cast<DWORD>(KORVEL_NOT_FOUND)) << StatusText(narrow);
    EXPECT_FALSE(application.Exists(L"Korvel8.Exe.new"));

    const DWORD wide = application.Run(L"/deliverw" + download);
    EXPECT_EQ(wide, static_cast<DWORD>(KORVEL_OK)) << StatusText(wide);
    EXPECT_TRUE(application.Read(L"Korvel8.Exe.new") == DemoApp(2));
}

// A folder of 243 characters: Korvel8.Exe.new beside Korvel8.Exe takes 259, the longest path the
// updater's 8-bit calls take, so the updater works there; the temporary files' longer names must
// not stand in the way.
class LongFolder : public ::testing::Test {
protected:
    static constexpr std::size_t FolderLength = 243;

    std::wstring Folder() const
    {
        std::string dir = base_.Dir() + "long folder ";
        dir.resize(FolderLength, 'x');
        return Wide(dir);
    }

    TestFolder base_{Layout::UpdaterOnly};
};

TEST_F(LongFolder, DeliveryWorksWhereTheNewFileFitsMaxPath)
{
    const Installation application(Folder());
    ASSERT_EQ(application.Path(L"Korvel8.Exe.new").size(), MAX_PATH - 1u);
    const std::string download = base_.Path("Korvel8 8.1.exe");
    WriteBytes(download, DemoApp(2));

    const DWORD status = application.Run(L"/deliver \"" + Wide(download) + L"\" " + Wide(Sha256Of(download)));

    EXPECT_EQ(status, static_cast<DWORD>(KORVEL_OK)) << StatusText(status);
    EXPECT_TRUE(application.Read(L"Korvel8.Exe.new") == DemoApp(2));
    EXPECT_FALSE(application.Exists(L"Korvel8.Exe.new.part"));
}

TEST_F(LongFolder, WholeUpdateInstallsTheNewVersion)
{
    const Installation application(Folder());
    const std::string download = base_.Path("Korvel8 8.1.exe");
    WriteBytes(download, DemoApp(2));

    const DWORD status = application.Run(L"/update \"" + Wide(download) + L"\" " + Wide(Sha256Of(download)));

    ASSERT_EQ(status, static_cast<DWORD>(KORVEL_OK)) << StatusText(status);
    const auto starts = application.WaitForStarts(2, 20000);
    ASSERT_EQ(starts.size(), 2u) << "the new version was not started";
    EXPECT_EQ(starts[1].version, 2);
    for (int waited = 0; waited < 5000 && application.Exists(L"Korvel8.Exe.new"); waited += 50)
        Sleep(50);
    EXPECT_TRUE(application.Read(L"Korvel8.Exe") == DemoApp(2)) << "version 2 is not installed";
}

} // namespace
