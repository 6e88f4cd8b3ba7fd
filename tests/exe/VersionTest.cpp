#include "TestedExe.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The version information as Explorer's property sheet reads it.
class VersionTest : public testing::Test {
protected:
    void SetUp() override
    {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(TestedExePath().c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version information";
        info_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(TestedExePath().c_str(), 0, size, info_.data()));
    }

    // The value at the given path, or nullptr when there is none.
    const void* Value(const char* path, UINT& length)
    {
        void* value = nullptr;
        length = 0;
        return VerQueryValueA(info_.data(), path, &value, &length) ? value : nullptr;
    }

    std::string String(const std::string& name)
    {
        UINT length = 0;
        const auto text = static_cast<const char*>(Value(("\\StringFileInfo\\040904e4\\" + name).c_str(), length));
        return text == nullptr ? "(none)" : std::string(text);
    }

    std::vector<char> info_;
};

TEST_F(VersionTest, IsInUsEnglishAndTheWesternCodePage)
{
    UINT length = 0;
    const auto translation = static_cast<const WORD*>(Value("\\VarFileInfo\\Translation", length));
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(length, 2 * sizeof(WORD));
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1252);
}

TEST_F(VersionTest, NamesTheUpdaterAndItsVersion)
{
    const struct {
        const char* name;
        const char* text;
    } strings[] = {
        {"FileDescription", "Korvel 8 Updater"},
        {"FileVersion", "8.0.1.1"},
        {"ProductVersion", "8.0.1.1"},
        {"InternalName", "Updater.exe"},
    };
    for (const auto& expected : strings)
        EXPECT_EQ(String(expected.name), expected.text) << expected.name;
}

TEST_F(VersionTest, FixedFieldsHoldTheSameVersion)
{
    UINT length = 0;
    const auto fixed = static_cast<const VS_FIXEDFILEINFO*>(Value("\\", length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    // 8.0.1.1: the high word of each half holds the first of its two numbers.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00080000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00010001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00080000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00010001u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

} // namespace
