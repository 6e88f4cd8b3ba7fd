#include "Text.h"

#include "Feed.h"

namespace feedtool {

std::string Hex(const unsigned char* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string VersionText(const std::uint16_t version[4])
{
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
           std::to_string(version[3]);
}

std::string UtcTimeText(long long unixSeconds)
{
    char text[21];
    return KorvelFormatUtcTime(unixSeconds, text) ? std::string(text) : std::to_string(unixSeconds) + " s";
}

} // namespace feedtool
