#include "Folder.h"

#include <gtest/gtest.h>

namespace {

// The calls that act on the world, leaving out looking up the own path, the arguments and the clock.
std::vector<std::string> Actions(const SimOs& os)
{
    std::vector<std::string> actions;
    for (const Call& call : os.log) {
        if (call.op != Op::OwnPath && call.op != Op::Argument && call.op != Op::TickCount)
            actions.push_back(std::to_string(call.atMs) + " " + OpName(call.op) + " " + call.detail);
    }
    return actions;
}

// The application has already exited when the updater starts.
TEST(UpdateRun, ReplacesAReleasedExecutableAndStartsTheNewVersion)
{
    SimOs os = FolderWithUpdate();
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(Actions(os), (std::vector<std::string>{
                               "0 FileExists C:\\Apps\\Korvel\\Korvel8.Exe.new",
                               "0 OpenExclusive C:\\Apps\\Korvel\\Korvel8.Exe",
                               "0 Pause 1500",
                               "1500 CloseFile 256",
                               "1500 FileExists C:\\Apps\\Korvel\\Korvel8.Exe",
                               "1500 ResetAttributes C:\\Apps\\Korvel\\Korvel8.Exe",
                               "1500 FileExists C:\\Apps\\Korvel\\Korvel8.Exe.new",
                               "1500 RemoveFile C:\\Apps\\Korvel\\Korvel8.Exe",
                               "1500 RenameFile C:\\Apps\\Korvel\\Korvel8.Exe.new -> C:\\Apps\\Korvel\\Korvel8.Exe",
                               "1500 StartApplication C:\\Apps\\Korvel\\Korvel8.Exe",
                           }));
    EXPECT_EQ(os.VersionOf(MainExe), "new");
    EXPECT_FALSE(os.Exists(NewExe));
    ASSERT_EQ(os.starts.size(), 1u);
    EXPECT_EQ(os.starts[0].version, "new");
    EXPECT_TRUE(os.messages.empty());
    EXPECT_EQ(os.handlesLeftOpen, 0u);
}

} // namespace
