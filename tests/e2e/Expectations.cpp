#include "Expectations.h"

std::string ManualStepsText(const std::string& appDir)
{
    return "Korvel could not be automatically updated.  Please delete: " + appDir + "Korvel8.Exe\r\n" +
           "And rename this file: " + appDir + "Korvel8.Exe.new\r\n" + "to Korvel8.Exe";
}

::testing::AssertionResult IsPlainBox(const ShownMessage& shown, const std::string& caption, const std::string& text)
{
    const MessageBoxView& box = shown.box;
    if (box.caption != caption || box.text != text)
        return ::testing::AssertionFailure()
               << "box \"" << box.caption << "\": \"" << box.text << "\", expected \"" << caption << "\": \"" << text
               << "\"";
    if (box.hasOwner || box.hasIcon || box.buttons != std::vector<std::string>{"OK"}) {
        auto failure = ::testing::AssertionFailure() << "box \"" << caption << "\": owner " << box.hasOwner << ", icon "
                                                     << box.hasIcon << ", buttons:";
        for (const std::string& button : box.buttons)
            failure << " \"" << button << "\"";
        return failure;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult TookAbout(std::int64_t actualMs, std::int64_t expectedMs)
{
    if (actualMs >= expectedMs && actualMs <= expectedMs + LateToleranceMs)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "took " << actualMs << " ms, expected " << expectedMs << " ms (up to "
                                         << LateToleranceMs << " ms later)";
}

void ExpectVersion2InstalledByHand(const UpdaterRun& run, const TestFolder& folder)
{
    ASSERT_EQ(run.exitStatus, 0u);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_TRUE(IsPlainBox(run.messages[0], CouldNotUpdateCaption, ManualStepsText(folder.Dir())));
    EXPECT_EQ(folder.VersionOf("Korvel8.Exe"), 2);
    EXPECT_FALSE(folder.Exists("Korvel8.Exe.new"));
}
