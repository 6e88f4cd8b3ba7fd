// The code page in which Updater.exe names its folder: UTF-8 where the system honours the updater's
// declaration of it, else the system's ANSI code page.
#include "UpdaterCodePage.h"

#include <gtest/gtest.h>

namespace {

struct SystemCase {
    const char* name;
    unsigned ansiCodePage;
    unsigned long major, build;
    unsigned updaterCodePage;
};

class UpdaterCodePage : public ::testing::TestWithParam<SystemCase> {};

TEST_P(UpdaterCodePage, IsUtf8FromWindows10Version1903On)
{
    const SystemCase& system = GetParam();
    EXPECT_EQ(KorvelUpdaterCodePage(system.ansiCodePage, system.major, system.build), system.updaterCodePage);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, UpdaterCodePage,
    ::testing::Values(SystemCase{"Windows7", 1252, 6, 7601, 1252},
                      SystemCase{"Windows81Japanese", 932, 6, 9600, 932},
                      SystemCase{"Windows10Version1809", 1250, 10, 17763, 1250},
                      SystemCase{"OneBuildBefore1903", 1252, 10, 18361, 1252},
                      SystemCase{"Windows10Version1903", 1252, 10, 18362, 65001},
                      SystemCase{"Windows11", 936, 10, 22621, 65001},
                      SystemCase{"ALaterMajorVersion", 1252, 11, 100, 65001},
                      SystemCase{"OlderSystemWithUtf8AsItsCodePage", 65001, 6, 9600, 65001},
                      SystemCase{"VersionUnknown", 1252, 0, 0, 1252}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
