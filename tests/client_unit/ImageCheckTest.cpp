// Whether a delivered file is a complete executable of the running one's machine type.
#include "ImageCheck.h"
#include "SampleImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

constexpr std::uint16_t I386 = 0x14c;
constexpr std::uint16_t Amd64 = 0x8664;
constexpr std::uint32_t SecondSection = SampleImage::SectionTable + 40;

KorvelImageVerdict Check(const std::vector<unsigned char>& bytes, std::uint16_t machine = I386)
{
    return KorvelCheckImage(bytes.data(), bytes.size(), bytes.size(), machine);
}

TEST(ImageCheck, AcceptsACompleteImageWithAndWithoutCertificates)
{
    EXPECT_EQ(Check(SampleImage(true).bytes), KORVEL_IMAGE_ACCEPTED);
    EXPECT_EQ(Check(SampleImage(false).bytes), KORVEL_IMAGE_ACCEPTED);
}

TEST(ImageCheck, AcceptsA64BitImageWhenThatIsTheRunningMachineType)
{
    SampleImage image(false);
    image.Put16(SampleImage::FileHeader, Amd64);
    image.Put16(SampleImage::Optional, 0x20b);
    image.Put32(SampleImage::Optional + 108, 16); // PE32+ keeps its directory count further on
    EXPECT_EQ(Check(image.bytes, Amd64), KORVEL_IMAGE_ACCEPTED);
    EXPECT_EQ(Check(image.bytes, I386), KORVEL_IMAGE_OTHER_MACHINE);
}

struct DamageCase {
    const char* name;
    std::function<void(SampleImage&)> damage;
    KorvelImageVerdict verdict;
};

class DamagedImage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedImage, GetsItsVerdict)
{
    SampleImage image;
    GetParam().damage(image);
    EXPECT_EQ(Check(image.bytes), GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(
    ImageCheck, DamagedImage,
    ::testing::Values(
        DamageCase{"NoMz", [](SampleImage& i) { i.bytes[0] = 'Z'; }, KORVEL_IMAGE_NO_MZ},
        DamageCase{"HeaderOffsetOversized", [](SampleImage& i) { i.Put32(0x3c, 0xfffffff0); },
                   KORVEL_IMAGE_HEADERS_OUTSIDE},
        DamageCase{"HeaderOffsetAtTheEnd", [](SampleImage& i) { i.Put32(0x3c, static_cast<std::uint32_t>(i.bytes.size()) - 23); },
                   KORVEL_IMAGE_HEADERS_OUTSIDE},
        DamageCase{"NoPeSignature", [](SampleImage& i) { i.bytes[SampleImage::PeOffset + 3] = 1; },
                   KORVEL_IMAGE_NO_PE_SIGNATURE},
        DamageCase{"OtherMachine", [](SampleImage& i) { i.Put16(SampleImage::FileHeader, Amd64); },
                   KORVEL_IMAGE_OTHER_MACHINE},
        DamageCase{"NotAnExecutableImage", [](SampleImage& i) { i.Put16(SampleImage::FileHeader + 18, 0x0100); },
                   KORVEL_IMAGE_NOT_EXECUTABLE},
        DamageCase{"Dll", [](SampleImage& i) { i.Put16(SampleImage::FileHeader + 18, 0x2102); }, KORVEL_IMAGE_DLL},
        DamageCase{"NoSections", [](SampleImage& i) { i.Put16(SampleImage::FileHeader + 2, 0); },
                   KORVEL_IMAGE_NO_SECTIONS},
        DamageCase{"NoOptionalHeader", [](SampleImage& i) { i.Put16(SampleImage::FileHeader + 16, 0); },
                   KORVEL_IMAGE_BAD_OPTIONAL_HEADER},
        DamageCase{"OptionalHeaderWithoutDirectoryCount", [](SampleImage& i) { i.Put16(SampleImage::FileHeader + 16, 95); },
                   KORVEL_IMAGE_BAD_OPTIONAL_HEADER},
        DamageCase{"RomImage", [](SampleImage& i) { i.Put16(SampleImage::Optional, 0x107); },
                   KORVEL_IMAGE_BAD_OPTIONAL_HEADER},
        DamageCase{"OptionalHeaderBeyondTheEnd", [](SampleImage& i) { i.Put16(SampleImage::FileHeader + 16, 0xffff); },
                   KORVEL_IMAGE_HEADERS_OUTSIDE},
        DamageCase{"SizeOfHeadersBeyondTheEnd", [](SampleImage& i) { i.Put32(SampleImage::Optional + 60, 0x701); },
                   KORVEL_IMAGE_HEADERS_OUTSIDE},
        DamageCase{"SectionTableBeyondTheEnd", [](SampleImage& i) { i.Put16(SampleImage::FileHeader + 2, 0xffff); },
                   KORVEL_IMAGE_HEADERS_OUTSIDE},
        DamageCase{"SectionOneByteBeyondTheEnd", [](SampleImage& i) { i.Put32(SecondSection + 16, 0x301); },
                   KORVEL_IMAGE_SECTION_OUTSIDE},
        DamageCase{"SectionFarBeyondTheEnd",
                   [](SampleImage& i) {
                       i.Put32(SecondSection + 16, 0xffffffff);
                       i.Put32(SecondSection + 20, 0xffffffff);
                   },
                   KORVEL_IMAGE_SECTION_OUTSIDE},
        DamageCase{"EmptySectionPointingBeyondTheEnd", [](SampleImage& i) {
                       i.Put32(SecondSection + 16, 0);
                       i.Put32(SecondSection + 20, 0x10000);
                   },
                   KORVEL_IMAGE_ACCEPTED},
        DamageCase{"CertificatesOneByteBeyondTheEnd",
                   [](SampleImage& i) { i.Put32(SampleImage::CertificateEntry + 4, SampleImage::CertificateSize + 1); },
                   KORVEL_IMAGE_CERTIFICATES_OUTSIDE},
        DamageCase{"CertificatesFarBeyondTheEnd",
                   [](SampleImage& i) {
                       i.Put32(SampleImage::CertificateEntry, 0xffffffff);
                       i.Put32(SampleImage::CertificateEntry + 4, 0xffffffff);
                   },
                   KORVEL_IMAGE_CERTIFICATES_OUTSIDE},
        // With only four data directories the certificate entry is not part of the headers.
        DamageCase{"CertificateEntryNotCounted",
                   [](SampleImage& i) {
                       i.Put32(SampleImage::Optional + 92, 4);
                       i.Put32(SampleImage::CertificateEntry, 0xffffffff);
                   },
                   KORVEL_IMAGE_ACCEPTED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageCheck, RejectsTheFileCutAtEveryOffset)
{
    for (bool withCertificates : {false, true}) {
        const SampleImage image(withCertificates);
        for (std::size_t cut = 0; cut < image.bytes.size(); ++cut) {
            const std::vector<unsigned char> start(image.bytes.begin(), image.bytes.begin() + cut);
            EXPECT_NE(Check(start), KORVEL_IMAGE_ACCEPTED) << "cut at " << cut << ", certificates " << withCertificates;
        }
    }
}

// A large file is checked from its first bytes and its size: the headers must lie in those bytes.
TEST(ImageCheck, ReadsTheHeadersFromTheHeadOfALargeFile)
{
    const SampleImage image;
    const std::uint64_t fiveGigabytes = 5ull << 30;
    EXPECT_EQ(KorvelCheckImage(image.bytes.data(), image.bytes.size(), fiveGigabytes, I386), KORVEL_IMAGE_ACCEPTED);
    const std::size_t headersEnd = SampleImage::SectionTable + 2 * 40;
    for (std::size_t head = 0; head < headersEnd; ++head)
        EXPECT_NE(KorvelCheckImage(image.bytes.data(), head, fiveGigabytes, I386), KORVEL_IMAGE_ACCEPTED)
            << "head of " << head;
    EXPECT_EQ(KorvelCheckImage(image.bytes.data(), headersEnd, fiveGigabytes, I386), KORVEL_IMAGE_ACCEPTED);
}

// The size of the file decides, not the number of bytes at hand.
TEST(ImageCheck, HeadLongerThanTheFileCountsOnlyUpToItsSize)
{
    const SampleImage image;
    EXPECT_EQ(KorvelCheckImage(image.bytes.data(), image.bytes.size(), image.bytes.size() - 1, I386),
              KORVEL_IMAGE_CERTIFICATES_OUTSIDE);
    EXPECT_EQ(KorvelCheckImage(image.bytes.data(), image.bytes.size(), 0x100, I386), KORVEL_IMAGE_HEADERS_OUTSIDE);
}

TEST(ImageMachine, ReadsTheMachineTypeOrZero)
{
    SampleImage image;
    EXPECT_EQ(KorvelImageMachine(image.bytes.data(), image.bytes.size()), I386);
    image.Put16(SampleImage::FileHeader, Amd64);
    EXPECT_EQ(KorvelImageMachine(image.bytes.data(), image.bytes.size()), Amd64);
    EXPECT_EQ(KorvelImageMachine(image.bytes.data(), SampleImage::FileHeader + 19), 0);
    image.bytes[SampleImage::PeOffset] = 'N';
    EXPECT_EQ(KorvelImageMachine(image.bytes.data(), image.bytes.size()), 0);
}

} // namespace
