// KorvelDeliverUpdate through the demo application: Korvel8.Exe.new appears complete and checked,
// or nothing in the folder changes.
#include "ClientFolder.h"
#include "DelayedAction.h"

#include <KorvelUpdate.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>

namespace {

std::string WithMachine(std::string image, std::uint16_t machine)
{
    const std::size_t pe = static_cast<unsigned char>(image[0x3c]) | static_cast<unsigned char>(image[0x3d]) << 8;
    image[pe + 4] = static_cast<char>(machine & 0xff);
    image[pe + 5] = static_cast<char>(machine >> 8);
    return image;
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// What lies in the download folder, and the checksum passed with it ("-" for none).
struct Download {
    std::string file;
    std::string sha256;
};

struct DeliveryCase {
    const char* name;
    std::function<Download(const TestFolder&)> prepare;
    KorvelStatus status;
};

// Writes the bytes as the download "file" and passes the given checksum.
Download Downloaded(const TestFolder& folder, const std::string& bytes, const std::string& sha256)
{
    const std::string path = DownloadDir(folder) + "Korvel8 setup.exe";
    WriteBytes(path, bytes);
    return {path, sha256};
}

Download Version2WithChecksum(const TestFolder& folder)
{
    const Download download = Downloaded(folder, DemoApp(2), "-");
    return {download.file, Sha256Of(download.file)};
}

class RefusedDelivery : public ::testing::TestWithParam<std::tuple<DeliveryCase, bool>> {};

TEST_P(RefusedDelivery, ReturnsItsStatusAndChangesNothing)
{
    const auto& [refused, earlierDelivery] = GetParam();
    TestFolder folder(Layout::Installed);
    if (earlierDelivery)
        folder.InstallCompanion(1, "Korvel8.Exe.new");
    const Download download = refused.prepare(folder);
    const auto before = Snapshot(folder);

    const DWORD status = RunApplication(folder, "/deliver " + Quoted(download.file) + " " + download.sha256);

    EXPECT_EQ(status, static_cast<DWORD>(refused.status)) << StatusText(status);
    EXPECT_TRUE(Snapshot(folder) == before) << "the folder changed";
}

INSTANTIATE_TEST_SUITE_P(
    Delivery, RefusedDelivery,
    ::testing::Combine(
        ::testing::Values(
            DeliveryCase{"TruncatedVersion2",
                         [](const TestFolder& f) {
                             const std::string v2 = DemoApp(2);
                             const Download full = Version2WithChecksum(f);
                             // Cut inside its sections, with the checksum of the whole file.
                             return Downloaded(f, v2.substr(0, v2.size() / 2), full.sha256);
                         },
                         KORVEL_NOT_AN_EXECUTABLE},
            DeliveryCase{"WrongChecksum",
                         [](const TestFolder& f) {
                             const Download v1 = Downloaded(f, DemoApp(1), "-");
                             const std::string v1Sha = Sha256Of(v1.file);
                             return Downloaded(f, DemoApp(2), v1Sha);
                         },
                         KORVEL_CHECKSUM_MISMATCH},
            DeliveryCase{"ChecksumOf63Digits",
                         [](const TestFolder& f) {
                             const Download v2 = Version2WithChecksum(f);
                             return Download{v2.file, v2.sha256.substr(1)};
                         },
                         KORVEL_BAD_ARGUMENT},
            DeliveryCase{"TextFile",
                         [](const TestFolder& f) { return Downloaded(f, "Korvel 8.1 release notes\r\n", "-"); },
                         KORVEL_NOT_AN_EXECUTABLE},
            DeliveryCase{"Image64Bit",
                         [](const TestFolder& f) { return Downloaded(f, WithMachine(DemoApp(2), 0x8664), "-"); },
                         KORVEL_NOT_AN_EXECUTABLE},
            DeliveryCase{"Dll", [](const TestFolder& f) { return Downloaded(f, SampleDll(), "-"); },
                         KORVEL_NOT_AN_EXECUTABLE},
            DeliveryCase{"MissingFile",
                         [](const TestFolder& f) { return Download{DownloadDir(f) + "not downloaded.exe", "-"}; },
                         KORVEL_NOT_FOUND},
            DeliveryCase{"DownloadIsAFolder",
                         [](const TestFolder& f) {
                             const std::string dir = DownloadDir(f);
                             return Download{dir.substr(0, dir.size() - 1), "-"};
                         },
                         KORVEL_NOT_FOUND},
            DeliveryCase{"NullPath", [](const TestFolder&) { return Download{"-", "-"}; }, KORVEL_BAD_ARGUMENT}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_EarlierDelivery" : "");
    });

struct AcceptedCase {
    const char* name;
    std::function<std::string(const Download&)> checksum;
};

class AcceptedDelivery : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedDelivery, PutsTheFileBesideTheExecutableAndNothingElse)
{
    TestFolder folder(Layout::Installed);
    folder.InstallCompanion(1, "Korvel8.Exe.new"); // an earlier delivery, replaced
    const Download download = Version2WithChecksum(folder);
    auto expected = Snapshot(folder);
    expected["Korvel8.Exe.new"] = DemoApp(2);

    const DWORD status =
        RunApplication(folder, "/deliver " + Quoted(download.file) + " " + GetParam().checksum(download));

    EXPECT_EQ(status, static_cast<DWORD>(KORVEL_OK)) << StatusText(status);
    EXPECT_TRUE(Snapshot(folder) == expected) << "the folder holds other files than expected";
    EXPECT_EQ(ReadBytes(download.file), DemoApp(2)) << "the download changed";
}

INSTANTIATE_TEST_SUITE_P(Delivery, AcceptedDelivery,
                         ::testing::Values(AcceptedCase{"WithChecksum", [](const Download& d) { return d.sha256; }},
                                           AcceptedCase{"WithUpperCaseChecksum",
                                                        [](const Download& d) { return Upper(d.sha256); }},
                                           AcceptedCase{"WithoutChecksum", [](const Download&) { return "-"; }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Opens a file of the folder as another process would, such as a virus scanner.
class HeldFile {
public:
    HeldFile(const std::string& path, DWORD share)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        if (handle_ == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot hold " + path);
    }
    ~HeldFile() { CloseHandle(handle_); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    HANDLE handle_;
};

struct SurroundingsCase {
    const char* name;
    // Lays out the folder around the delivery; returns the download's path and what it holds on
    // to until the delivery is over.
    std::function<std::string(TestFolder&, std::unique_ptr<HeldFile>&)> prepare;
    KorvelStatus status;
    const char* leftBeside; // a file besides Korvel8.Exe(.new) and Updater.exe that stays, or ""
    int delivered = 2;      // the version that Korvel8.Exe.new holds afterwards
};

const char Stale[] = "stale bytes of an interrupted delivery";

class DeliverySurroundings : public ::testing::TestWithParam<SurroundingsCase> {};

TEST_P(DeliverySurroundings, DeliversOrKeepsTheEarlierFileWhole)
{
    TestFolder folder(Layout::Installed);
    std::unique_ptr<HeldFile> held;
    const std::string download = GetParam().prepare(folder, held);
    auto expected = Snapshot(folder);
    if (GetParam().status == KORVEL_OK) {
        expected["Korvel8.Exe.new"] = DemoApp(GetParam().delivered);
        for (auto it = expected.begin(); it != expected.end();)
            it = it->first.find(".part") != std::string::npos && it->first != GetParam().leftBeside ? expected.erase(it)
                                                                                                       : std::next(it);
    }

    const DWORD status = RunApplication(folder, "/deliver " + Quoted(download) + " -");
    held.reset();

    EXPECT_EQ(status, static_cast<DWORD>(GetParam().status)) << StatusText(status);
    EXPECT_TRUE(Snapshot(folder) == expected) << "the folder holds other files than expected";
}

INSTANTIATE_TEST_SUITE_P(
    Delivery, DeliverySurroundings,
    ::testing::Values(
        SurroundingsCase{"EarlierNewFileHeldByAnotherProcess",
                         [](TestFolder& f, std::unique_ptr<HeldFile>& held) {
                             f.InstallCompanion(1, "Korvel8.Exe.new");
                             held = std::make_unique<HeldFile>(f.Path("Korvel8.Exe.new"), FILE_SHARE_READ);
                             return Downloaded(f, DemoApp(2), "-").file;
                         },
                         KORVEL_WRITE_FAILED, ""},
        SurroundingsCase{"EarlierNewFileReadOnly",
                         [](TestFolder& f, std::unique_ptr<HeldFile>&) {
                             f.InstallCompanion(1, "Korvel8.Exe.new");
                             SetFileAttributesA(f.Path("Korvel8.Exe.new").c_str(), FILE_ATTRIBUTE_READONLY);
                             return Downloaded(f, DemoApp(2), "-").file;
                         },
                         KORVEL_OK, ""},
        SurroundingsCase{"StaleTemporaryFileReadOnly",
                         [](TestFolder& f, std::unique_ptr<HeldFile>&) {
                             WriteBytes(f.Path("Korvel8.Exe.new.part"), Stale);
                             SetFileAttributesA(f.Path("Korvel8.Exe.new.part").c_str(), FILE_ATTRIBUTE_READONLY);
                             return Downloaded(f, DemoApp(2), "-").file;
                         },
                         KORVEL_OK, ""},
        SurroundingsCase{"StaleTemporaryFileHeldByAnotherProcess",
                         [](TestFolder& f, std::unique_ptr<HeldFile>& held) {
                             WriteBytes(f.Path("Korvel8.Exe.new.part"), Stale);
                             held = std::make_unique<HeldFile>(f.Path("Korvel8.Exe.new.part"), FILE_SHARE_READ);
                             return Downloaded(f, DemoApp(2), "-").file;
                         },
                         KORVEL_OK, "Korvel8.Exe.new.part"},
        SurroundingsCase{"DownloadedAsTheNewFile",
                         [](TestFolder& f, std::unique_ptr<HeldFile>&) {
                             f.InstallCompanion(2, "Korvel8.Exe.new");
                             return f.Path("Korvel8.Exe.new");
                         },
                         KORVEL_OK, ""},
        SurroundingsCase{"DownloadedAsTheTemporaryFile",
                         [](TestFolder& f, std::unique_ptr<HeldFile>&) {
                             f.InstallCompanion(2, "Korvel8.Exe.new.part");
                             return f.Path("Korvel8.Exe.new.part");
                         },
                         KORVEL_OK, "Korvel8.Exe.new.part"},
        // The running executable, which the application itself holds, is a complete image too.
        SurroundingsCase{"DownloadedAsTheRunningExecutable",
                         [](TestFolder& f, std::unique_ptr<HeldFile>&) { return f.Path("Korvel8.Exe"); }, KORVEL_OK,
                         "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A scanner reads the earlier Korvel8.Exe.new, allowing no delete, while the new version comes: the
// replacement waits for it to let go.
TEST(Delivery, EarlierNewFileHeldForAMomentIsReplacedOnceLetGo)
{
    TestFolder folder(Layout::Installed);
    folder.InstallCompanion(1, "Korvel8.Exe.new");
    const std::string download = Downloaded(folder, DemoApp(2), "-").file;
    auto held = std::make_unique<HeldFile>(folder.Path("Korvel8.Exe.new"), FILE_SHARE_READ);
    const DelayedAction scannerLetsGo(1500, [&held] { held.reset(); });

    const DWORD status = RunApplication(folder, "/deliver " + Quoted(download) + " -");

    EXPECT_EQ(status, static_cast<DWORD>(KORVEL_OK)) << StatusText(status);
    EXPECT_EQ(ReadBytes(folder.Path("Korvel8.Exe.new")), DemoApp(2));
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new.part"));
}

// Wine runs everything as an administrator; the Unix immutable flag makes the folder refuse new files.
TEST(Delivery, ToAReadOnlyFolderFailsAndChangesNothing)
{
    TestFolder folder(Layout::Installed);
    const Download download = Version2WithChecksum(folder);
    const auto before = Snapshot(folder);
    if (!folder.ForbidChanges(""))
        GTEST_SKIP() << "the system refuses the Unix immutable flag (it takes root and a file system that has it)";

    const DWORD status = RunApplication(folder, "/deliver " + Quoted(download.file) + " " + download.sha256);

    EXPECT_EQ(status, static_cast<DWORD>(KORVEL_WRITE_FAILED)) << StatusText(status);
    EXPECT_TRUE(Snapshot(folder) == before) << "the folder changed";
}

} // namespace
