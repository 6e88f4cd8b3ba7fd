#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace feedtool {

// Lower-case hexadecimal digits of bytes.
std::string Hex(const unsigned char* bytes, std::size_t size);

std::string VersionText(const std::uint16_t version[4]);
std::string UtcTimeText(long long unixSeconds);

} // namespace feedtool
