#include "Folder.h"

#include "Updater/Updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

using Messages = std::vector<std::string>;

// Index in the log of the first call of that operation; the log's size when there is none.
std::size_t FirstCall(const SimOs& os, Op op)
{
    for (std::size_t i = 0; i < os.log.size(); ++i) {
        if (os.log[i].op == op)
            return i;
    }
    return os.log.size();
}

bool IsUpperCaseHex(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// The application keeps its executable open past the deadline, so the logon retry is written.
SimOs HeldPastTheDeadline(const std::string& dir, const std::string& updaterName)
{
    SimOs os;
    os.SetUpdaterPath(dir + updaterName, "");
    os.files[dir + "Korvel8.Exe"] = {"old"};
    os.files[dir + "Korvel8.Exe.new"] = {"new"};
    os.HoldForever(dir + "Korvel8.Exe");
    return os;
}

TEST(RegistryFailure, KeyThatCannotBeOpenedEndsTheRunNormally)
{
    SimOs os = HeldPastTheDeadline(Dir, "Updater.exe");
    os.failingOps = {Op::CreateUserKey};
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(MessagesShown(os), Messages{"restart needed"});
    EXPECT_LT(FirstCall(os, Op::ShowMessage), FirstCall(os, Op::CreateUserKey));
    EXPECT_EQ(os.CountCalls(Op::WriteStringValue), 0u);
    EXPECT_EQ(RunOnceCommandLine(os), "");
    EXPECT_EQ(os.VersionOf(MainExe), "old");
}

// The report names the updater's own file, whatever it is called and wherever it lies.
TEST(RegistryFailure, FailedWriteIsReportedAsAnUnhandledErrorAfterTheKeyIsClosed)
{
    const struct {
        std::string dir;
        std::string updaterName;
    } cases[] = {
        {Dir, "Updater.exe"},
        {"C:\\Program Files\\Korvel 8\\", "Korvel Update.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir + c.updaterName);
        SimOs os = HeldPastTheDeadline(c.dir, c.updaterName);
        os.failingOps = {Op::WriteStringValue};

        EXPECT_EQ(os.RunProcess(), 1);

        EXPECT_EQ(MessagesShown(os), (Messages{"restart needed", "error report"}));
        const ShownMessage& report = os.messages.back();
        EXPECT_EQ(report.caption, "Application Error");
        const std::string head = "Exception ERegistryException in module " + c.updaterName + " at ";
        const std::string tail = ".\r\nFailed to set data for 'Korvel8Update'.\r\n";
        ASSERT_EQ(report.text.size(), head.size() + 8 + tail.size()) << report.text;
        EXPECT_EQ(report.text.substr(0, head.size()), head);
        EXPECT_TRUE(IsUpperCaseHex(report.text.substr(head.size(), 8))) << report.text;
        EXPECT_EQ(report.text.substr(head.size() + 8), tail);

        EXPECT_LT(FirstCall(os, Op::WriteStringValue), FirstCall(os, Op::CloseKey));
        EXPECT_LT(FirstCall(os, Op::CloseKey), FirstCall(os, Op::ShowErrorReport));
        EXPECT_EQ(os.keysLeftOpen, 0u);
        EXPECT_EQ(RunOnceCommandLine(os), "");
        EXPECT_EQ(os.VersionOf(c.dir + "Korvel8.Exe"), "old");
    }
}

std::string EightHexDigits(std::uint32_t value)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
    return digits;
}

// The report gives the address recorded where the write failed, the same in every run of this
// program, never a zero placeholder.
TEST(RegistryFailure, ReportGivesTheCodeAddressRecordedAtTheFailedWrite)
{
    SimOs direct = HeldPastTheDeadline(Dir, "Updater.exe");
    direct.failingOps = {Op::WriteStringValue};
    Updater updater(direct);
    updater.Main();
    const ERegistryException* recorded = updater.UnhandledError();
    ASSERT_NE(recorded, nullptr);
    EXPECT_NE(recorded->codeAddress, 0u);

    SimOs os = HeldPastTheDeadline(Dir, "Updater.exe");
    os.failingOps = {Op::WriteStringValue};
    EXPECT_EQ(os.RunProcess(), 1);
    ASSERT_FALSE(os.messages.empty());
    const std::string head = "Exception ERegistryException in module Updater.exe at ";
    EXPECT_EQ(os.messages.back().text.substr(head.size(), 8), EightHexDigits(recorded->codeAddress));
}

} // namespace
