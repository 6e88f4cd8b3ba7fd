// Other processes at work in the folder while a delivery runs: one that tries to change the checked
// copy before it becomes Korvel8.Exe.new, and a second delivery at the same time.
#include "ClientFolder.h"
#include "Processes.h"

#include <KorvelUpdate.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const char Earlier[] = "an earlier delivery";

// A scanner reading the earlier Korvel8.Exe.new, allowing no delete: the delivery's replacement of
// it is refused, and tried again, for as long as it is open.
class Scanner {
public:
    explicit Scanner(const std::string& path)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr))
    {
        if (handle_ == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot read " + path);
    }
    ~Scanner() { LetGo(); }
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    void LetGo()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

std::unique_ptr<Process> Deliver(const TestFolder& folder, const std::string& download)
{
    return std::make_unique<Process>(Quoted(folder.Path("Korvel8.Exe")) + " /deliver " + Quoted(download) + " " +
                                         Sha256Of(download),
                                     folder.WorkingDirectory());
}

DWORD ExitStatus(const Process& process)
{
    const auto status = process.WaitForExit(60000);
    return status ? *status : 0xffffffff;
}

// What the writer did to the copy that the delivery made.
struct Attempts {
    int refused = 0;
    int written = 0;
};

// Opens the copy for writing and changes 24 bytes at 0x400, as a program tampering with it would.
void TryToChange(const std::string& path, Attempts& attempts)
{
    const HANDLE copy = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (copy == INVALID_HANDLE_VALUE) {
        attempts.refused += GetLastError() == ERROR_SHARING_VIOLATION;
        return;
    }
    const std::string bytes(24, '\xcc');
    DWORD written = 0;
    SetFilePointer(copy, 0x400, nullptr, FILE_BEGIN);
    attempts.written += WriteFile(copy, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                        written == bytes.size();
    CloseHandle(copy);
}

// The copy is watched from the moment it appears until the delivery ends; the earlier
// Korvel8.Exe.new is held for 2 seconds after that, so that the checked copy waits for its rename.
TEST(ConcurrentDelivery, NoOtherProcessCanChangeTheCheckedCopy)
{
    TestFolder folder(Layout::Installed);
    WriteBytes(folder.Path("Korvel8.Exe.new"), Earlier);
    const std::string download = DownloadDir(folder) + "Korvel8 8.1.exe";
    WriteBytes(download, DemoApp(2));
    Scanner scanner(folder.Path("Korvel8.Exe.new"));

    const auto delivery = Deliver(folder, download);
    Attempts attempts;
    DWORD firstSeen = 0;
    while (!delivery->HasExited()) {
        const bool seen = folder.Exists("Korvel8.Exe.new.part");
        if (seen && firstSeen == 0)
            firstSeen = GetTickCount();
        if (seen)
            TryToChange(folder.Path("Korvel8.Exe.new.part"), attempts);
        if (firstSeen != 0 && GetTickCount() - firstSeen > 2000)
            scanner.LetGo();
        Sleep(1);
    }
    const DWORD status = ExitStatus(*delivery);

    ASSERT_GT(attempts.refused + attempts.written, 0) << "the copy was never seen";
    EXPECT_EQ(attempts.written, 0) << "another process wrote into the copy";
    EXPECT_EQ(status, static_cast<DWORD>(KORVEL_OK)) << StatusText(status);
    const std::string installed = ReadBytes(folder.Path("Korvel8.Exe.new"));
    if (status == KORVEL_OK)
        EXPECT_TRUE(installed == DemoApp(2)) << "Korvel8.Exe.new is not the checked file";
    else
        EXPECT_EQ(installed, Earlier) << "a failed delivery changed Korvel8.Exe.new";
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new.part"));
}

// The first delivery is checked and waits for its rename when the second begins: the second waits
// for the first to finish, then delivers its own file.
TEST(ConcurrentDelivery, TwoDeliveriesIntoOneFolderTakeTurns)
{
    TestFolder folder(Layout::Installed);
    WriteBytes(folder.Path("Korvel8.Exe.new"), Earlier);
    const std::string first = DownloadDir(folder) + "Korvel8 8.1.exe";
    const std::string second = DownloadDir(folder) + "Korvel8 8.0 again.exe";
    WriteBytes(first, DemoApp(2));
    WriteBytes(second, DemoApp(1));
    Scanner scanner(folder.Path("Korvel8.Exe.new"));

    const auto firstDelivery = Deliver(folder, first);
    for (int waited = 0; waited < 20000 && !folder.Exists("Korvel8.Exe.new.part"); waited += 5)
        Sleep(5);
    ASSERT_TRUE(folder.Exists("Korvel8.Exe.new.part")) << "the first delivery made no copy";
    Sleep(300);
    const auto secondDelivery = Deliver(folder, second);
    Sleep(1000);
    scanner.LetGo();
    const DWORD firstStatus = ExitStatus(*firstDelivery);
    const DWORD secondStatus = ExitStatus(*secondDelivery);

    EXPECT_EQ(firstStatus, static_cast<DWORD>(KORVEL_OK)) << StatusText(firstStatus);
    EXPECT_EQ(secondStatus, static_cast<DWORD>(KORVEL_OK)) << StatusText(secondStatus);
    const std::string installed = ReadBytes(folder.Path("Korvel8.Exe.new"));
    EXPECT_TRUE(installed == DemoApp(1)) << (installed == DemoApp(2) ? "the first delivery's file came last"
                                                                     : "Korvel8.Exe.new is neither file whole");
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new.part"));
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new.1.part"));
}

} // namespace
