// Fuzz target: arbitrary bytes as a delivered file, through the check that decides whether it may
// become Korvel8.Exe.new. The check never reads outside the bytes (the sanitizers watch that) and
// never accepts a file that a second, plain reading of the headers finds cut short or finds to be
// no i386 application.

#include "FuzzReport.h"

#include "ImageCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr std::uint16_t I386 = 0x14c;

// Reads little-endian fields, and tells when one lies beyond the end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::optional<std::uint32_t> Field(std::uint64_t offset, int bytes) const
    {
        if (offset + bytes > size_)
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | data_[offset + i];
        return value;
    }

private:
    const std::uint8_t* data_;
    std::uint64_t size_;
};

struct Reading {
    bool cutShort = false;
    bool wellFormed = false; // a complete i386 GUI or console application image, not a DLL
};

// Each part of the file that the headers name must end within the file.
Reading ReadPlainly(const Reader& file, std::uint64_t size)
{
    Reading reading;
    const auto pe = file.Field(0x3c, 4);
    if (file.Field(0, 2) != 0x5a4d || !pe) // "MZ"
        return reading;
    const std::uint64_t fileHeader = std::uint64_t{*pe} + 4;
    const auto optionalSize = file.Field(fileHeader + 16, 2);
    const auto sections = file.Field(fileHeader + 2, 2);
    if (!optionalSize || !sections || file.Field(*pe, 4) != 0x4550) { // "PE\0\0"
        reading.cutShort = optionalSize == std::nullopt;
        return reading;
    }
    const std::uint64_t optional = fileHeader + 20;
    const std::uint64_t table = optional + *optionalSize;
    std::uint64_t end = table + std::uint64_t{*sections} * 40;
    const auto magic = file.Field(optional, 2);
    const std::uint64_t directories = magic == 0x20b ? 112 : 96;
    const auto headersSize = file.Field(optional + 60, 4);
    if (headersSize && *optionalSize >= 64)
        end = std::max<std::uint64_t>(end, *headersSize);
    const auto count = file.Field(optional + directories - 4, 4);
    if (*optionalSize >= directories + 40 && count && *count > 4) {
        const auto offset = file.Field(optional + directories + 32, 4);
        const auto length = file.Field(optional + directories + 36, 4);
        if (offset && length && *length != 0)
            end = std::max<std::uint64_t>(end, std::uint64_t{*offset} + *length);
    }
    for (std::uint64_t s = 0; s < *sections; ++s) {
        const auto length = file.Field(table + 40 * s + 16, 4);
        const auto offset = file.Field(table + 40 * s + 20, 4);
        if (length && offset && *length != 0)
            end = std::max<std::uint64_t>(end, std::uint64_t{*offset} + *length);
    }
    // A symbol table is followed by the length of its string table.
    const auto symbols = file.Field(fileHeader + 8, 4);
    const auto symbolCount = file.Field(fileHeader + 12, 4);
    if (symbols && symbolCount && *symbols != 0)
        end = std::max<std::uint64_t>(end, std::uint64_t{*symbols} + std::uint64_t{*symbolCount} * 18 + 4);
    reading.cutShort = end > size;
    const auto characteristics = file.Field(fileHeader + 18, 2).value_or(0);
    const auto subsystem = *optionalSize >= 70 ? file.Field(optional + 68, 2) : std::nullopt;
    reading.wellFormed = !reading.cutShort && file.Field(fileHeader, 2) == I386 && (characteristics & 0x0002) &&
                         !(characteristics & 0x2000) && *sections > 0 && magic == 0x10b &&
                         (subsystem == 2 || subsystem == 3); // Windows GUI or console
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const KorvelImageVerdict verdict = KorvelCheckImage(data, size, size, I386);
    const Reading reading = ReadPlainly(Reader(data, size), size);
    if (verdict == KORVEL_IMAGE_ACCEPTED && reading.cutShort)
        ReportViolation("a file cut short was accepted", "file \"" + Escaped(input) + "\"");
    if (verdict == KORVEL_IMAGE_ACCEPTED && !reading.wellFormed)
        ReportViolation("a file that is no complete i386 application was accepted", "file \"" + Escaped(input) + "\"");
    // Fewer bytes at hand never make a file acceptable: every header must then lie in them.
    if (KorvelCheckImage(data, size / 2, size, I386) == KORVEL_IMAGE_ACCEPTED && verdict != KORVEL_IMAGE_ACCEPTED)
        ReportViolation("accepted from its first half only", "file \"" + Escaped(input) + "\"");
    if (KorvelImageMachine(data, size) != I386 && verdict == KORVEL_IMAGE_ACCEPTED)
        ReportViolation("accepted with another machine type", "file \"" + Escaped(input) + "\"");
    return 0;
}
