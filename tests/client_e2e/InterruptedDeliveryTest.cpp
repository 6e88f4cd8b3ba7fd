// The delivering process killed for real in the middle of a large delivery: Korvel8.Exe.new never
// appears half-written, an earlier one stays whole, and the next delivery goes through.
#include "ClientFolder.h"
#include "Processes.h"

#include <KorvelUpdate.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <tuple>

namespace {

// Version 2 with a large overlay after its last section, as installers and signed files carry.
constexpr std::size_t OverlayBytes = 64u << 20;

std::string LargeVersion2()
{
    std::string image = DemoApp(2);
    const std::size_t start = image.size();
    image.resize(start + OverlayBytes);
    for (std::size_t i = 0; i < OverlayBytes; ++i)
        image[start + i] = static_cast<char>(i * 7 + (i >> 20));
    return image;
}

ULONGLONG SizeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return static_cast<ULONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Every name a delivery may write to before Korvel8.Exe.new.
bool AnyTemporaryFile(const TestFolder& folder)
{
    for (const char* name : {"Korvel8.Exe.new.part", "Korvel8.Exe.new.1.part", "Korvel8.Exe.new.2.part",
                             "Korvel8.Exe.new.3.part"})
        if (folder.Exists(name))
            return true;
    return false;
}

class InterruptedDelivery : public ::testing::TestWithParam<std::tuple<int, bool>> {};

// The parameter is how far the copy has come, in percent of the file, when the process is killed;
// 100 kills it while it checks the complete copy.
TEST_P(InterruptedDelivery, LeavesNoHalfFileAndTheNextDeliverySucceeds)
{
    const auto [percent, earlierDelivery] = GetParam();
    TestFolder folder(Layout::Installed);
    if (earlierDelivery)
        folder.InstallCompanion(1, "Korvel8.Exe.new");
    const std::string large = LargeVersion2();
    const std::string download = DownloadDir(folder) + "Korvel8 8.1 full.exe";
    WriteBytes(download, large);
    const std::string checksum = Sha256Of(download);
    const ULONGLONG killAt = large.size() / 100 * percent;

    const Process application(Quoted(folder.Path("Korvel8.Exe")) + " /deliver " + Quoted(download) + " " + checksum,
                              folder.WorkingDirectory());
    ULONGLONG copied = 0;
    // Whichever file the delivery writes to grows past the point (an earlier Korvel8.Exe.new is smaller).
    const auto written = [&] {
        return std::max(SizeOf(folder.Path("Korvel8.Exe.new.part")), SizeOf(folder.Path("Korvel8.Exe.new")));
    };
    while (!application.HasExited() && (copied = written()) < killAt)
        Sleep(0);
    application.Terminate();
    const auto status = application.WaitForExit(10000);
    ASSERT_TRUE(status.has_value());
    // At 100 % the kill races with the end of the check on a busy machine: the delivery may have
    // been completed first, and then Korvel8.Exe.new is the whole download, never a part of it.
    const bool completedFirst = percent == 100 && folder.Exists("Korvel8.Exe.new") &&
                                ReadBytes(folder.Path("Korvel8.Exe.new")) == large;
    if (completedFirst) {
        std::cout << "the delivery was complete before the kill\n";
    } else {
        ASSERT_EQ(*status, 255u) << "the delivery ended by itself before " << killAt << " bytes were copied";
        std::cout << "killed with " << copied << " of " << large.size() << " bytes written\n";
        if (earlierDelivery)
            EXPECT_EQ(folder.VersionOf("Korvel8.Exe.new"), 1) << "the earlier delivery was touched";
        else
            EXPECT_FALSE(folder.Exists("Korvel8.Exe.new")) << "a new file appeared from a killed delivery";
    }
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 1);

    const DWORD again = RunApplication(folder, "/deliver " + Quoted(download) + " " + checksum);

    EXPECT_EQ(again, static_cast<DWORD>(KORVEL_OK)) << StatusText(again);
    EXPECT_TRUE(ReadBytes(folder.Path("Korvel8.Exe.new")) == large) << "the later delivery is not the download";
    EXPECT_FALSE(AnyTemporaryFile(folder)) << "a temporary file stayed behind";
}

INSTANTIATE_TEST_SUITE_P(Delivery, InterruptedDelivery,
                         ::testing::Combine(::testing::Values(1, 40, 90, 100), ::testing::Bool()),
                         [](const auto& info) {
                             return "At" + std::to_string(std::get<0>(info.param)) + "Percent" +
                                    (std::get<1>(info.param) ? "_EarlierDelivery" : "");
                         });

} // namespace
