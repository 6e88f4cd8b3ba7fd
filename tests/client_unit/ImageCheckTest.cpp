// Whether a delivered file is a complete executable of the running one's machine type.
#include "ImageCheck.h"
#include "SampleImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

namespace {

constexpr std::uint16_t I386 = 0x14c;
constexpr std::uint16_t Amd64 = 0x8664;
constexpr std::uint16_t Arm64 = 0xaa64;
constexpr std::uint32_t SecondSection = SampleImage::SectionTable + 40;
constexpr std::uint32_t Characteristics = SampleImage::FileHeader + 18;
constexpr std::uint32_t SymbolTable = SampleImage::FileHeader + 8;
constexpr std::uint32_t SymbolCount = SampleImage::FileHeader + 12;
constexpr std::uint32_t Subsystem = SampleImage::Optional + 68;
constexpr std::uint32_t DirectoryCount = SampleImage::Optional + 92;
using Tail = SampleImage::Tail;

KorvelImageVerdict Check(const std::vector<unsigned char>& bytes, std::uint16_t machine = I386)
{
    return KorvelCheckImage(bytes.data(), bytes.size(), bytes.size(), machine);
}

TEST(ImageCheck, AcceptsACompleteImageWithEachKindOfTail)
{
    for (Tail tail : {Tail::None, Tail::Certificates, Tail::Symbols})
        EXPECT_EQ(Check(SampleImage(tail).bytes), KORVEL_IMAGE_ACCEPTED) << static_cast<int>(tail);
}

// The 64-bit machine types run only from PE32+ images, and i386 only from PE32 ones.
TEST(ImageCheck, AcceptsA64BitImageWhenThatIsTheRunningMachineType)
{
    for (std::uint16_t machine : {Amd64, Arm64}) {
        SampleImage image(Tail::None);
        image.Put16(SampleImage::FileHeader, machine);
        EXPECT_EQ(Check(image.bytes, machine), KORVEL_IMAGE_MAGIC_NOT_FOR_MACHINE) << machine << " with PE32";
        image.Put16(SampleImage::Optional, 0x20b);
        image.Put32(SampleImage::Optional + 108, 16); // PE32+ keeps its directory count further on
        EXPECT_EQ(Check(image.bytes, machine), KORVEL_IMAGE_ACCEPTED) << machine;
        EXPECT_EQ(Check(image.bytes, I386), KORVEL_IMAGE_OTHER_MACHINE) << machine;
    }
}

TEST(ImageCheck, RefusesEachSignatureByteDamagedAlone)
{
    const std::pair<std::size_t, KorvelImageVerdict> signature[] = {
        {0, KORVEL_IMAGE_NO_MZ},
        {1, KORVEL_IMAGE_NO_MZ},
        {SampleImage::PeOffset, KORVEL_IMAGE_NO_PE_SIGNATURE},
        {SampleImage::PeOffset + 1, KORVEL_IMAGE_NO_PE_SIGNATURE},
        {SampleImage::PeOffset + 2, KORVEL_IMAGE_NO_PE_SIGNATURE},
        {SampleImage::PeOffset + 3, KORVEL_IMAGE_NO_PE_SIGNATURE}};
    for (const auto& [offset, verdict] : signature) {
        SampleImage image;
        image.bytes[offset] ^= 0x20;
        EXPECT_EQ(Check(image.bytes), verdict) << "byte " << offset;
    }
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
                       i.Put32(DirectoryCount, 4);
                       i.Put32(SampleImage::CertificateEntry, 0xffffffff);
                   },
                   KORVEL_IMAGE_ACCEPTED},
        // An empty entry means no certificates, wherever it points.
        DamageCase{"EmptyCertificateEntryPointingFarBeyondTheEnd",
                   [](SampleImage& i) {
                       i.Put32(SampleImage::CertificateEntry, 0xfffffff0);
                       i.Put32(SampleImage::CertificateEntry + 4, 0);
                   },
                   KORVEL_IMAGE_ACCEPTED},
        DamageCase{"RelocationsStripped", [](SampleImage& i) { i.Put16(Characteristics, 0x0103); },
                   KORVEL_IMAGE_ACCEPTED},
        DamageCase{"Pe32PlusForI386", [](SampleImage& i) { i.Put16(SampleImage::Optional, 0x20b); },
                   KORVEL_IMAGE_MAGIC_NOT_FOR_MACHINE},
        DamageCase{"ConsoleSubsystem", [](SampleImage& i) { i.Put16(Subsystem, 3); }, KORVEL_IMAGE_ACCEPTED},
        DamageCase{"UnknownSubsystem", [](SampleImage& i) { i.Put16(Subsystem, 0); }, KORVEL_IMAGE_NOT_AN_APPLICATION},
        DamageCase{"NativeSubsystem", [](SampleImage& i) { i.Put16(Subsystem, 1); }, KORVEL_IMAGE_NOT_AN_APPLICATION},
        DamageCase{"EfiApplication", [](SampleImage& i) { i.Put16(Subsystem, 10); }, KORVEL_IMAGE_NOT_AN_APPLICATION},
        DamageCase{"SubsystemWithAHighByte", [](SampleImage& i) { i.Put16(Subsystem, 0x0102); },
                   KORVEL_IMAGE_NOT_AN_APPLICATION},
        DamageCase{"SizeOfHeadersEqualToTheFileSize",
                   [](SampleImage& i) { i.Put32(SampleImage::Optional + 60, static_cast<std::uint32_t>(i.bytes.size())); },
                   KORVEL_IMAGE_ACCEPTED},
        // The section count says where the table ends, whatever follows it.
        DamageCase{"NoPhantomSectionAfterTheLast",
                   [](SampleImage& i) {
                       std::fill_n(i.bytes.begin() + i.Section(SampleImage::SectionCount), 40, 0xff);
                   },
                   KORVEL_IMAGE_ACCEPTED},
        DamageCase{"OptionalHeaderOf96BytesWithoutDirectories",
                   [](SampleImage& i) {
                       i.SetOptionalHeaderSize(96);
                       i.Put32(DirectoryCount, 0);
                   },
                   KORVEL_IMAGE_ACCEPTED},
        // Directories beyond the header's size are not part of it: here the certificate entry's place
        // holds the first section's name, which read as an entry would point far beyond the end.
        DamageCase{"OptionalHeaderOf128BytesClaiming16Directories",
                   [](SampleImage& i) {
                       i.SetOptionalHeaderSize(128);
                       std::copy_n(".text", 5, i.bytes.begin() + i.Section(0));
                   },
                   KORVEL_IMAGE_ACCEPTED},
        DamageCase{"OptionalHeaderOf136BytesHoldingTheCertificateEntry",
                   [](SampleImage& i) {
                       i.SetOptionalHeaderSize(136);
                       i.Put32(SampleImage::CertificateEntry + 4, SampleImage::CertificateSize + 1);
                   },
                   KORVEL_IMAGE_CERTIFICATES_OUTSIDE},
        DamageCase{"SymbolTableEndingAtTheEnd",
                   [](SampleImage& i) {
                       i.Put32(SymbolTable, static_cast<std::uint32_t>(i.bytes.size()) - 2 * 18 - 4);
                       i.Put32(SymbolCount, 2);
                   },
                   KORVEL_IMAGE_ACCEPTED},
        DamageCase{"SymbolTableOneBytePastTheEnd",
                   [](SampleImage& i) {
                       i.Put32(SymbolTable, static_cast<std::uint32_t>(i.bytes.size()) - 2 * 18 - 3);
                       i.Put32(SymbolCount, 2);
                   },
                   KORVEL_IMAGE_SYMBOLS_OUTSIDE},
        DamageCase{"StringTableLengthPastTheEnd",
                   [](SampleImage& i) { i.Put32(SymbolTable, static_cast<std::uint32_t>(i.bytes.size()) - 3); },
                   KORVEL_IMAGE_SYMBOLS_OUTSIDE},
        DamageCase{"SymbolCountWithoutATable", [](SampleImage& i) { i.Put32(SymbolCount, 0xffffffff); },
                   KORVEL_IMAGE_ACCEPTED},
        // Every 32-bit field is read whole: each of these values would be harmless in its low half.
        DamageCase{"HeaderOffsetAbove64KiB", [](SampleImage& i) { i.Put32(0x3c, 0x10000 + SampleImage::PeOffset); },
                   KORVEL_IMAGE_HEADERS_OUTSIDE},
        DamageCase{"SizeOfHeadersAbove64KiB",
                   [](SampleImage& i) { i.Put32(SampleImage::Optional + 60, 0x10000 + SampleImage::SizeOfHeaders); },
                   KORVEL_IMAGE_HEADERS_OUTSIDE},
        DamageCase{"SectionStartingAt64KiB", [](SampleImage& i) { i.Put32(SecondSection + 20, 0x10000); },
                   KORVEL_IMAGE_SECTION_OUTSIDE},
        DamageCase{"SectionLongerThan64KiB", [](SampleImage& i) { i.Put32(SecondSection + 16, 0x10200); },
                   KORVEL_IMAGE_SECTION_OUTSIDE},
        DamageCase{"CertificatesStartingAbove64KiB",
                   [](SampleImage& i) { i.Put32(SampleImage::CertificateEntry, 0x10000 + SampleImage::LastSectionEnd); },
                   KORVEL_IMAGE_CERTIFICATES_OUTSIDE},
        DamageCase{"CertificatesLongerThan64KiB",
                   [](SampleImage& i) { i.Put32(SampleImage::CertificateEntry + 4, 0x10000 + SampleImage::CertificateSize); },
                   KORVEL_IMAGE_CERTIFICATES_OUTSIDE},
        DamageCase{"DirectoryCountAbove64Ki",
                   [](SampleImage& i) {
                       i.Put32(DirectoryCount, 0x10004);
                       i.Put32(SampleImage::CertificateEntry + 4, SampleImage::CertificateSize + 1);
                   },
                   KORVEL_IMAGE_CERTIFICATES_OUTSIDE},
        DamageCase{"SymbolTableAbove64KiB",
                   [](SampleImage& i) { i.Put32(SymbolTable, 0x10000 + SampleImage::SizeOfHeaders); },
                   KORVEL_IMAGE_SYMBOLS_OUTSIDE},
        DamageCase{"SymbolCountAbove64Ki",
                   [](SampleImage& i) {
                       i.Put32(SymbolTable, SampleImage::SizeOfHeaders);
                       i.Put32(SymbolCount, 0x10001);
                   },
                   KORVEL_IMAGE_SYMBOLS_OUTSIDE}),
    [](const auto& info) { return std::string(info.param.name); });

// The first part that a cut leaves incomplete names the reason. The headers, with the certificate
// entry, are read before the sections, and the sections before the symbol table.
KorvelImageVerdict VerdictOfCut(std::size_t cut, Tail tail)
{
    if (cut < 2)
        return KORVEL_IMAGE_NO_MZ;
    if (cut < SampleImage::SizeOfHeaders)
        return KORVEL_IMAGE_HEADERS_OUTSIDE;
    if (tail == Tail::Certificates)
        return KORVEL_IMAGE_CERTIFICATES_OUTSIDE;
    if (cut < SampleImage::LastSectionEnd)
        return KORVEL_IMAGE_SECTION_OUTSIDE;
    return KORVEL_IMAGE_SYMBOLS_OUTSIDE;
}

TEST(ImageCheck, RejectsTheFileCutAtEveryOffset)
{
    for (Tail tail : {Tail::None, Tail::Certificates, Tail::Symbols}) {
        const SampleImage image(tail);
        for (std::size_t cut = 0; cut < image.bytes.size(); ++cut) {
            const std::vector<unsigned char> start(image.bytes.begin(), image.bytes.begin() + cut);
            EXPECT_EQ(Check(start), VerdictOfCut(cut, tail)) << "cut at " << cut << ", tail " << static_cast<int>(tail);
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
        EXPECT_EQ(KorvelCheckImage(image.bytes.data(), head, fiveGigabytes, I386),
                  head < 2 ? KORVEL_IMAGE_NO_MZ : KORVEL_IMAGE_HEADERS_OUTSIDE)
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
