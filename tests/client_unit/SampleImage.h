#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A small, complete 32-bit x86 GUI application image laid out by hand: MZ header, PE headers, two
// sections of raw data and, when asked for, a certificate table or a COFF symbol table at the end.
struct SampleImage {
    enum class Tail { None, Certificates, Symbols };

    static constexpr std::uint32_t PeOffset = 0x80;
    static constexpr std::uint32_t FileHeader = PeOffset + 4;
    static constexpr std::uint32_t Optional = FileHeader + 20;
    static constexpr std::uint32_t OptionalSize = 224;
    static constexpr std::uint32_t SectionTable = Optional + OptionalSize;
    static constexpr std::uint32_t SectionCount = 2;
    static constexpr std::uint32_t CertificateEntry = Optional + 96 + 4 * 8;
    static constexpr std::uint32_t SizeOfHeaders = 0x200;
    static constexpr std::uint32_t LastSectionEnd = 0x600;
    static constexpr std::uint32_t CertificateSize = 0x100;
    static constexpr std::uint32_t SymbolCount = 4;
    static constexpr std::uint32_t SymbolTableSize = SymbolCount * 18 + 4; // with the string table's length

    explicit SampleImage(Tail tail = Tail::Certificates);
    explicit SampleImage(bool withCertificates) : SampleImage(withCertificates ? Tail::Certificates : Tail::None) {}

    std::vector<unsigned char> bytes;

    void Put16(std::size_t offset, std::uint16_t value);
    void Put32(std::size_t offset, std::uint32_t value);
    std::uint16_t Get16(std::size_t offset) const;

    // Moves the section table so that it follows an optional header of this size.
    void SetOptionalHeaderSize(std::uint16_t size);
    std::size_t Section(std::uint32_t index) const;
};
