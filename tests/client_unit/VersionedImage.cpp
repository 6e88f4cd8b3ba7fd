#include "VersionedImage.h"

namespace {

constexpr std::uint32_t Subdirectory = 0x80000000u;
constexpr char Key[] = "VS_VERSION_INFO";

} // namespace

VersionedImage::VersionedImage(std::array<std::uint16_t, 4> fileVersion, bool withCertificates)
    : SampleImage(withCertificates)
{
    Put32(SectionTable + 12, 0x1000);                  // the sections' virtual addresses
    Put32(SectionTable + 40 + 12, ResourceRva);
    Put32(ResourceDirectoryEntry, ResourceRva);
    Put32(ResourceDirectoryEntry + 4, 0x200);

    Put16(TypeDirectory + 14, 2);                      // two numbered types: 3 (icon), 16 (version)
    Put32(TypeDirectory + 16, 3);
    Put32(TypeDirectory + 20, Subdirectory | (NameDirectory - Resources));
    Put32(TypeDirectory + 24, 16);
    Put32(TypeDirectory + 28, Subdirectory | (NameDirectory - Resources));
    Put16(NameDirectory + 14, 1);
    Put32(NameDirectory + 16, 1);
    Put32(NameDirectory + 20, Subdirectory | (LanguageDirectory - Resources));
    Put16(LanguageDirectory + 14, 1);
    Put32(LanguageDirectory + 16, 0x409);
    Put32(LanguageDirectory + 20, DataEntry - Resources);
    Put32(DataEntry, ResourceRva + (VersionInfo - Resources));
    Put32(DataEntry + 4, VersionInfoSize);

    Put16(VersionInfo, VersionInfoSize);
    Put16(VersionInfo + 2, 52);                        // the fixed information's size
    for (std::uint32_t i = 0; i < sizeof Key; ++i)
        Put16(VersionInfo + 6 + 2 * i, static_cast<std::uint8_t>(Key[i]));
    Put32(FixedInfo, 0xfeef04bd);
    Put32(FixedInfo + 4, 0x00010000);
    Put16(FixedInfo + 8, fileVersion[1]);
    Put16(FixedInfo + 10, fileVersion[0]);
    Put16(FixedInfo + 12, fileVersion[3]);
    Put16(FixedInfo + 14, fileVersion[2]);
    Put32(FixedInfo + 16, 0x00630063);                 // product version 99.99.99.99
    Put32(FixedInfo + 20, 0x00630063);
    Put32(FixedInfo + 32, 0x00040004);                 // VOS_NT_WINDOWS32
    Put32(FixedInfo + 36, 1);                          // VFT_APP
}
