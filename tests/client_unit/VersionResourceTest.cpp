// The fixed file version read from an executable's version resource, on hand-made images.
#include "VersionResource.h"
#include "VersionedImage.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Version = std::array<std::uint16_t, 4>;
constexpr std::uint32_t VersionEnd = VersionedImage::VersionInfo + VersionedImage::VersionInfoSize;

KorvelVersionVerdict Read(const std::vector<unsigned char>& bytes, Version& version)
{
    return KorvelReadFileVersion(bytes.data(), bytes.size(), version.data());
}

TEST(VersionResource, ReadsTheFixedFileVersionNotTheProductVersion)
{
    for (const Version expected : {Version{8, 1, 0, 0}, Version{8, 0, 1, 1}, Version{0, 0, 0, 0},
                                   Version{65535, 65535, 65535, 65535}, Version{1, 2, 3, 4}}) {
        Version version{};
        EXPECT_EQ(Read(VersionedImage(expected, true).bytes, version), KORVEL_VERSION_FOUND);
        EXPECT_EQ(version, expected);
    }
}

TEST(VersionResource, ReadsA64BitImage)
{
    VersionedImage image({8, 2, 0, 7});
    image.Put16(SampleImage::FileHeader, 0x8664);
    image.Put16(SampleImage::FileHeader + 16, SampleImage::OptionalSize + 16);
    image.Put16(SampleImage::Optional, 0x20b);
    // PE32+ has a 64-bit image base: the directory count and the directories sit 16 bytes further on.
    image.Put32(SampleImage::Optional + 108, 16);
    image.Put32(SampleImage::Optional + 112 + 16, VersionedImage::ResourceRva);
    image.Put32(SampleImage::Optional + 112 + 20, 0x200);
    // The section table moves 16 bytes on, into the padding before the first section's raw data.
    std::vector<unsigned char> bytes = image.bytes;
    bytes.insert(bytes.begin() + SampleImage::SectionTable, 16, 0);
    bytes.erase(bytes.begin() + 0x200, bytes.begin() + 0x210);
    Version version{};
    EXPECT_EQ(Read(bytes, version), KORVEL_VERSION_FOUND);
    EXPECT_EQ(version, (Version{8, 2, 0, 7}));
}

TEST(VersionResource, PassesOverNamedTypesAndTakesTheFirstLanguage)
{
    VersionedImage image({8, 3, 0, 0});
    // The icon type becomes a named one, which comes first as the format wants.
    image.Put16(VersionedImage::TypeDirectory + 12, 1);
    image.Put16(VersionedImage::TypeDirectory + 14, 1);
    image.Put32(VersionedImage::TypeDirectory + 16, 0x80000000u | 16);
    image.Put32(VersionedImage::TypeDirectory + 20, 0x80000000u | 0x1f0);
    image.Put32(VersionedImage::LanguageDirectory + 16, 0x407);
    Version version{};
    EXPECT_EQ(Read(image.bytes, version), KORVEL_VERSION_FOUND);
    EXPECT_EQ(version, (Version{8, 3, 0, 0}));
}

struct DamageCase {
    const char* name;
    std::function<void(VersionedImage&)> damage;
    KorvelVersionVerdict verdict;
};

class DamagedVersion : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedVersion, GetsItsVerdict)
{
    VersionedImage image({8, 1, 0, 0});
    GetParam().damage(image);
    Version version{};
    EXPECT_EQ(Read(image.bytes, version), GetParam().verdict);
}

using V = VersionedImage;

INSTANTIATE_TEST_SUITE_P(
    VersionResource, DamagedVersion,
    ::testing::Values(
        DamageCase{"NoMz", [](V& i) { i.bytes[0] = 'Z'; }, KORVEL_VERSION_NOT_AN_IMAGE},
        DamageCase{"HeaderOffsetOversized", [](V& i) { i.Put32(0x3c, 0xfffffff0); }, KORVEL_VERSION_NOT_AN_IMAGE},
        DamageCase{"NoPeSignature", [](V& i) { i.bytes[V::PeOffset + 1] = 'X'; }, KORVEL_VERSION_NOT_AN_IMAGE},
        DamageCase{"SectionTableBeyondTheEnd", [](V& i) { i.Put16(V::FileHeader + 2, 0xffff); },
                   KORVEL_VERSION_NOT_AN_IMAGE},
        DamageCase{"RomImage", [](V& i) { i.Put16(V::Optional, 0x107); }, KORVEL_VERSION_NOT_AN_IMAGE},
        DamageCase{"NoResourceDirectory", [](V& i) { i.Put32(V::ResourceDirectoryEntry, 0); },
                   KORVEL_VERSION_NO_RESOURCE},
        DamageCase{"EmptyResourceDirectory", [](V& i) { i.Put32(V::ResourceDirectoryEntry + 4, 0); },
                   KORVEL_VERSION_NO_RESOURCE},
        DamageCase{"TooFewDirectories", [](V& i) { i.Put32(V::Optional + 92, 2); }, KORVEL_VERSION_NO_RESOURCE},
        DamageCase{"OptionalHeaderEndsBeforeTheResourceDirectory",
                   [](V& i) { i.Put16(V::FileHeader + 16, 96 + 16); }, KORVEL_VERSION_NO_RESOURCE},
        DamageCase{"NoVersionType", [](V& i) { i.Put32(V::TypeDirectory + 24, 6); }, KORVEL_VERSION_NO_RESOURCE},
        DamageCase{"VersionNamedOtherThanOne", [](V& i) { i.Put32(V::NameDirectory + 16, 2); },
                   KORVEL_VERSION_NO_RESOURCE},
        DamageCase{"NoLanguage", [](V& i) { i.Put16(V::LanguageDirectory + 14, 0); }, KORVEL_VERSION_NO_RESOURCE},
        DamageCase{"ResourcesInNoSection", [](V& i) { i.Put32(V::ResourceDirectoryEntry, 0x9000); },
                   KORVEL_VERSION_DAMAGED},
        DamageCase{"SectionCutByTheEndOfTheFile", [](V& i) { i.Put32(V::SectionTable + 40 + 16, 0x100000); },
                   KORVEL_VERSION_FOUND},
        DamageCase{"EntryCountBeyondTheSection", [](V& i) { i.Put16(V::TypeDirectory + 14, 0xffff); },
                   KORVEL_VERSION_DAMAGED},
        DamageCase{"TypeEntryNotADirectory", [](V& i) { i.Put32(V::TypeDirectory + 28, 0x20); },
                   KORVEL_VERSION_DAMAGED},
        DamageCase{"NameDirectoryBeyondTheSection",
                   [](V& i) { i.Put32(V::TypeDirectory + 28, 0x80000000u | 0x1f8); }, KORVEL_VERSION_DAMAGED},
        DamageCase{"LanguageEntryADirectory", [](V& i) { i.Put32(V::LanguageDirectory + 20, 0x80000050u); },
                   KORVEL_VERSION_DAMAGED},
        DamageCase{"DataEntryBeyondTheSection", [](V& i) { i.Put32(V::LanguageDirectory + 20, 0x1f8); },
                   KORVEL_VERSION_DAMAGED},
        DamageCase{"DataInNoSection", [](V& i) { i.Put32(V::DataEntry, 0x30000); }, KORVEL_VERSION_DAMAGED},
        DamageCase{"DataBeyondTheSection", [](V& i) { i.Put32(V::DataEntry + 4, 0x1a1); }, KORVEL_VERSION_DAMAGED},
        DamageCase{"DataHugeSize", [](V& i) { i.Put32(V::DataEntry + 4, 0xffffffff); }, KORVEL_VERSION_DAMAGED},
        DamageCase{"DataTooSmallForTheFixedInformation", [](V& i) { i.Put32(V::DataEntry + 4, 91); },
                   KORVEL_VERSION_DAMAGED},
        DamageCase{"LengthBeyondTheData", [](V& i) { i.Put16(V::VersionInfo, 93); }, KORVEL_VERSION_DAMAGED},
        DamageCase{"LengthTooSmall", [](V& i) { i.Put16(V::VersionInfo, 91); }, KORVEL_VERSION_DAMAGED},
        DamageCase{"NoFixedInformation", [](V& i) { i.Put16(V::VersionInfo + 2, 0); }, KORVEL_VERSION_DAMAGED},
        DamageCase{"OtherKey", [](V& i) { i.bytes[V::VersionInfo + 6 + 2 * 3] = 'v'; }, KORVEL_VERSION_DAMAGED},
        DamageCase{"KeyNotEnded", [](V& i) { i.bytes[V::VersionInfo + 6 + 2 * 15] = 'X'; }, KORVEL_VERSION_DAMAGED},
        DamageCase{"WrongSignature", [](V& i) { i.bytes[V::FixedInfo] ^= 1; }, KORVEL_VERSION_DAMAGED}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Every cut of the file short of the end of the version data is refused, whatever it cuts through;
// each cut is a buffer of exactly that size, so that a read past it shows under the sanitizers.
TEST(VersionResource, FileCutAtEveryOffset)
{
    const VersionedImage image({8, 4, 0, 0});
    for (std::size_t size = 0; size <= image.bytes.size(); ++size) {
        const std::vector<unsigned char> cut(image.bytes.begin(), image.bytes.begin() + size);
        Version version{};
        const KorvelVersionVerdict verdict = Read(cut, version);
        if (size >= VersionEnd)
            EXPECT_EQ(verdict, KORVEL_VERSION_FOUND) << size;
        else
            EXPECT_NE(verdict, KORVEL_VERSION_FOUND) << size;
    }
}

} // namespace
