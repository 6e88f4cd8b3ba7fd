#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A small, complete 32-bit x86 executable image laid out by hand: MZ header, PE headers, two
// sections of raw data and, when asked for, a certificate table at the end.
struct SampleImage {
    static constexpr std::uint32_t PeOffset = 0x80;
    static constexpr std::uint32_t FileHeader = PeOffset + 4;
    static constexpr std::uint32_t Optional = FileHeader + 20;
    static constexpr std::uint32_t OptionalSize = 224;
    static constexpr std::uint32_t SectionTable = Optional + OptionalSize;
    static constexpr std::uint32_t CertificateEntry = Optional + 96 + 4 * 8;
    static constexpr std::uint32_t LastSectionEnd = 0x600;
    static constexpr std::uint32_t CertificateSize = 0x100;

    explicit SampleImage(bool withCertificates = true);

    std::vector<unsigned char> bytes;

    void Put16(std::size_t offset, std::uint16_t value);
    void Put32(std::size_t offset, std::uint32_t value);
    std::uint16_t Get16(std::size_t offset) const;
};
