#include "sim/SimOs.h"

#include <gtest/gtest.h>

namespace {

const std::string Dir = "C:\\Apps\\Korvel\\";
const std::string MainExe = Dir + "Korvel8.Exe";
const std::string NewExe = Dir + "Korvel8.Exe.new";

TEST(UpdateRun, ReplacesAReleasedExecutableAndStartsTheNewVersion)
{
    SimOs os;
    os.files[MainExe] = {"old"};
    os.files[NewExe] = {"new"};
    EXPECT_EQ(os.RunProcess(), 0);
    EXPECT_EQ(os.VersionOf(MainExe), "new");
    EXPECT_FALSE(os.Exists(NewExe));
    ASSERT_EQ(os.starts.size(), 1u);
    EXPECT_EQ(os.starts[0].version, "new");
    EXPECT_EQ(os.starts[0].atMs, 1500u);
    EXPECT_TRUE(os.messages.empty());
}

} // namespace
