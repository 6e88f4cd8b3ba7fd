#include "ExeResources.h"
#include "TestedExe.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Layout of an icon group resource: a header, then one entry for each image.
#pragma pack(push, 2)
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

template <typename T>
T ReadAt(const std::string& bytes, std::size_t offset)
{
    T value{};
    if (bytes.size() >= offset + sizeof value)
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

TEST(IconTest, OneGroupHoldsOne32By32Image)
{
    const ExeResources resources(TestedExePath());
    const std::vector<std::string> groups = resources.Names(RT_GROUP_ICON);
    ASSERT_EQ(groups.size(), 1u);
    const std::string group = resources.Data(RT_GROUP_ICON, groups[0].c_str());
    ASSERT_EQ(group.size(), sizeof(IconGroupHeader) + sizeof(IconGroupEntry));
    const auto header = ReadAt<IconGroupHeader>(group, 0);
    EXPECT_EQ(header.type, 1) << "not an icon";
    ASSERT_EQ(header.count, 1);

    const auto entry = ReadAt<IconGroupEntry>(group, sizeof header);
    EXPECT_EQ(entry.width, 32);
    EXPECT_EQ(entry.height, 32);
    const std::string image = resources.Data(RT_ICON, MAKEINTRESOURCEA(entry.id));
    ASSERT_EQ(image.size(), entry.bytes);
    // The image's own header: its height counts the colour image and the mask.
    const auto bitmap = ReadAt<BITMAPINFOHEADER>(image, 0);
    EXPECT_EQ(bitmap.biWidth, 32);
    EXPECT_EQ(bitmap.biHeight, 64);
    EXPECT_EQ(resources.Names(RT_ICON).size(), 1u);
}

TEST(IconTest, ShellFindsAndDrawsIt)
{
    const char* path = TestedExePath().c_str();
    EXPECT_EQ(ExtractIconExA(path, -1, nullptr, nullptr, 0), 1u);
    HICON icon = nullptr;
    ASSERT_EQ(ExtractIconExA(path, 0, &icon, nullptr, 1), 1u);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    EXPECT_NE(info.hbmColor, nullptr) << "monochrome icon";
    if (info.hbmColor != nullptr)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

} // namespace
