// The prefix that lets the library name files beside an executable in a folder of any length.
#include "LongPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PathCase {
    const char* name;
    const wchar_t* path;
    const wchar_t* longForm;
};

std::wstring LongForm(const wchar_t* path)
{
    std::size_t replaced = 99;
    const wchar_t* prefix = KorvelLongPathPrefix(path, &replaced);
    return prefix + std::wstring(path).substr(replaced);
}

class LongPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(LongPath, NamesTheSameFileWithoutTheMaxPathLimit)
{
    EXPECT_EQ(LongForm(GetParam().path), GetParam().longForm);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LongPath,
    ::testing::Values(
        PathCase{"Drive", L"C:\\Users\\Zo\u00eb\\Korvel8.Exe", L"\\\\?\\C:\\Users\\Zo\u00eb\\Korvel8.Exe"},
        PathCase{"DriveRoot", L"D:\\Korvel8.Exe", L"\\\\?\\D:\\Korvel8.Exe"},
        PathCase{"Share", L"\\\\server\\apps\\Korvel\\Korvel8.Exe", L"\\\\?\\UNC\\server\\apps\\Korvel\\Korvel8.Exe"},
        PathCase{"AlreadyLong", L"\\\\?\\C:\\Apps\\Korvel8.Exe", L"\\\\?\\C:\\Apps\\Korvel8.Exe"},
        PathCase{"AlreadyLongShare", L"\\\\?\\UNC\\server\\apps\\Korvel8.Exe", L"\\\\?\\UNC\\server\\apps\\Korvel8.Exe"},
        PathCase{"Device", L"\\\\.\\C:\\Apps\\Korvel8.Exe", L"\\\\.\\C:\\Apps\\Korvel8.Exe"},
        PathCase{"DriveRelative", L"C:Korvel8.Exe", L"C:Korvel8.Exe"},
        PathCase{"Empty", L"", L""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
