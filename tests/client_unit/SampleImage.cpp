#include "SampleImage.h"

#include <algorithm>

namespace {

std::size_t SizeWith(SampleImage::Tail tail)
{
    switch (tail) {
    case SampleImage::Tail::Certificates:
        return SampleImage::LastSectionEnd + SampleImage::CertificateSize;
    case SampleImage::Tail::Symbols:
        return SampleImage::LastSectionEnd + SampleImage::SymbolTableSize;
    case SampleImage::Tail::None:
        break;
    }
    return SampleImage::LastSectionEnd;
}

} // namespace

SampleImage::SampleImage(Tail tail) : bytes(SizeWith(tail), 0)
{
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put32(0x3c, PeOffset);
    bytes[PeOffset] = 'P';
    bytes[PeOffset + 1] = 'E';
    Put16(FileHeader, 0x14c);              // i386
    Put16(FileHeader + 2, SectionCount);
    Put16(FileHeader + 16, OptionalSize);
    Put16(FileHeader + 18, 0x0102);        // executable image, 32-bit machine
    Put16(Optional, 0x10b);                // PE32
    Put32(Optional + 60, SizeOfHeaders);
    Put16(Optional + 68, 2);               // Windows GUI
    Put32(Optional + 92, 16);              // data directories
    if (tail == Tail::Certificates) {
        Put32(CertificateEntry, LastSectionEnd);
        Put32(CertificateEntry + 4, CertificateSize);
    }
    if (tail == Tail::Symbols) {
        Put32(FileHeader + 8, LastSectionEnd);
        Put32(FileHeader + 12, SymbolCount);
        Put32(LastSectionEnd + SymbolCount * 18, 4); // an empty string table: only its length
    }
    const std::uint32_t sections[SectionCount][2] = {{0x200, 0x200}, {0x400, 0x200}}; // raw offset, raw size
    for (std::uint32_t i = 0; i < SectionCount; ++i) {
        Put32(Section(i) + 16, sections[i][1]);
        Put32(Section(i) + 20, sections[i][0]);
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

void SampleImage::SetOptionalHeaderSize(std::uint16_t size)
{
    const std::vector<unsigned char> table(bytes.begin() + Section(0), bytes.begin() + Section(SectionCount));
    std::fill(bytes.begin() + Section(0), bytes.begin() + Section(SectionCount), 0);
    Put16(FileHeader + 16, size);
    std::copy(table.begin(), table.end(), bytes.begin() + Section(0));
}

std::size_t SampleImage::Section(std::uint32_t index) const
{
    return Optional + Get16(FileHeader + 16) + 40 * index;
}
