#pragma once

#include "SampleImage.h"

#include <array>
#include <cstdint>

// A SampleImage whose second section holds a resource tree with one version resource (type
// RT_VERSION, name 1, language 0x409) beside an icon type, laid out by hand. The offsets are the
// file offsets of each table, so that a test can damage exactly one of them.
struct VersionedImage : SampleImage {
    static constexpr std::uint32_t ResourceRva = 0x2000;
    static constexpr std::uint32_t ResourceDirectoryEntry = Optional + 96 + 2 * 8;
    static constexpr std::uint32_t Resources = 0x400;                // raw data of the second section
    static constexpr std::uint32_t TypeDirectory = Resources;        // icon type, then RT_VERSION
    static constexpr std::uint32_t NameDirectory = Resources + 0x20;
    static constexpr std::uint32_t LanguageDirectory = Resources + 0x38;
    static constexpr std::uint32_t DataEntry = Resources + 0x50;
    static constexpr std::uint32_t VersionInfo = Resources + 0x60;
    static constexpr std::uint32_t VersionInfoSize = 92;
    static constexpr std::uint32_t FixedInfo = VersionInfo + 40;

    // The file version is fileVersion; the product version another one, so that a reader that
    // takes the wrong one is caught.
    explicit VersionedImage(std::array<std::uint16_t, 4> fileVersion, bool withCertificates = false);
};
