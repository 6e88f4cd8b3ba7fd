// The run-time's report of an unhandled error, for real: the updater's registry calls are made to
// fail by stand-ins put into its import table before its first instruction (see StandIns.h).
// The report is a task-modal box; Wine shows a task-modal box without an owner exactly like an
// application-modal one (it only disables the thread's other windows, and the updater has none), so
// the modality and the kind of icon are read from the call the updater made, through a recorder of
// its message boxes; the window shows that there is an icon, the caption, the text, the buttons and
// the missing owner.
#include "Expectations.h"
#include "RunOnce.h"
#include "StandIns.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

namespace {

const char ReportCaption[] = "Application Error";

struct RefusedCall {
    const char* name;
    const char* function;
    std::uint16_t argumentBytes;
    bool reported; // a value that cannot be written is reported; a key that cannot be opened is not
};

class RefusedRegistry : public ::testing::TestWithParam<RefusedCall> {
protected:
    void SetUp() override
    {
        RemoveLogonRetry();
        // A refused attribute reset at stage 0 asks for a restart at once and schedules a logon retry.
        if (!folder.ForbidChanges("Korvel8.Exe"))
            GTEST_SKIP() << "the system refuses the Unix immutable flag (it takes root and a file system that has it)";
    }
    void TearDown() override { RemoveLogonRetry(); }

    TestFolder folder{Layout::UpdateDelivered};
};

// The report's address, when its text is the report of the failed write of "Korvel8Update".
std::optional<RemoteAddress> ReportedAddress(const std::string& text)
{
    static const std::regex report("Exception ERegistryException in module Updater\\.exe at ([0-9A-F]{8})\\.\r\n"
                                   "Failed to set data for 'Korvel8Update'\\.\r\n");
    std::smatch match;
    if (!std::regex_match(text, match, report))
        return std::nullopt;
    return static_cast<RemoteAddress>(std::stoul(match[1].str(), nullptr, 16));
}

TEST_P(RefusedRegistry, LogonRetryFailsWithoutLeavingAValue)
{
    ProgramImage updaterImage;
    std::optional<MessageBoxRecorder> recorder;
    std::vector<MessageBoxRecorder::Call> asked;
    const auto refuse = [&](HANDLE process) {
        updaterImage = ProgramImageOf(process);
        ReplaceWithFailure(process, "advapi32.dll", GetParam().function, ERROR_ACCESS_DENIED, GetParam().argumentBytes);
        recorder.emplace(process);
    };

    const UpdaterRun run = RunUpdater(
        folder, "", 15000, [&](const MessageBoxView&, std::size_t) { asked.push_back(recorder->Last()); }, refuse);

    EXPECT_FALSE(ReadLogonRetry());
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 1);
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe.new"), 2);
    ASSERT_EQ(run.exitStatus, GetParam().reported ? 1u : 0u);
    ASSERT_EQ(run.messages.size(), GetParam().reported ? 2u : 1u);
    EXPECT_TRUE(IsPlainBox(run.messages[0], CouldNotUpdateCaption, RestartNeededText));
    EXPECT_EQ(asked[0].type, static_cast<std::uint32_t>(MB_OK));
    if (!GetParam().reported)
        return;

    const MessageBoxView& report = run.messages[1].box;
    EXPECT_EQ(report.caption, ReportCaption);
    EXPECT_EQ(report.buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(report.hasOwner);
    EXPECT_TRUE(report.hasIcon);
    EXPECT_EQ(asked[1].count, 2u);
    EXPECT_EQ(asked[1].owner, 0u);
    EXPECT_EQ(asked[1].type, static_cast<std::uint32_t>(MB_OK | MB_ICONSTOP | MB_TASKMODAL));
    const auto address = ReportedAddress(report.text);
    ASSERT_TRUE(address) << "report text: \"" << report.text << "\"";
    EXPECT_GE(*address, updaterImage.codeStart) << "an address in the updater's own code, where it was loaded";
    EXPECT_LT(*address, updaterImage.codeEnd) << "an address in the updater's own code, where it was loaded";
}

INSTANTIATE_TEST_SUITE_P(Report, RefusedRegistry,
                         ::testing::Values(RefusedCall{"ValueWrite", "RegSetValueExA", 6 * 4, true},
                                           RefusedCall{"KeyOpen", "RegCreateKeyExA", 9 * 4, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
