#include "SampleImage.h"

SampleImage::SampleImage(bool withCertificates)
    : bytes(withCertificates ? LastSectionEnd + CertificateSize : LastSectionEnd, 0)
{
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put32(0x3c, PeOffset);
    bytes[PeOffset] = 'P';
    bytes[PeOffset + 1] = 'E';
    Put16(FileHeader, 0x14c);              // i386
    Put16(FileHeader + 2, 2);              // sections
    Put16(FileHeader + 16, OptionalSize);
    Put16(FileHeader + 18, 0x0102);        // executable image, 32-bit machine
    Put16(Optional, 0x10b);                // PE32
    Put32(Optional + 60, 0x200);           // size of headers
    Put32(Optional + 92, 16);              // data directories
    if (withCertificates) {
        Put32(CertificateEntry, LastSectionEnd);
        Put32(CertificateEntry + 4, CertificateSize);
    }
    const std::uint32_t sections[2][2] = {{0x200, 0x200}, {0x400, 0x200}}; // raw offset, raw size
    for (std::uint32_t i = 0; i < 2; ++i) {
        Put32(SectionTable + 40 * i + 16, sections[i][1]);
        Put32(SectionTable + 40 * i + 20, sections[i][0]);
    }
}

void SampleImage::Put16(std::size_t offset, std::uint16_t value)
{
    bytes[offset] = static_cast<unsigned char>(value);
    bytes[offset + 1] = static_cast<unsigned char>(value >> 8);
}

void SampleImage::Put32(std::size_t offset, std::uint32_t value)
{
    Put16(offset, static_cast<std::uint16_t>(value));
    Put16(offset + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint16_t SampleImage::Get16(std::size_t offset) const
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}
