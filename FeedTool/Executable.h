#pragma once

#include "Files.h"

#include <cstdint>
#include <string>

namespace feedtool {

// An executable as a feed names it.
struct Executable {
    Bytes bytes;
    std::uint16_t version[4];
    std::string versionText;
    std::string sha256;   // 64 lower-case hexadecimal digits
};

// Reads the file, and checks it as the update library checks a download: a complete 32-bit
// Windows application with a version resource and a size a feed can hold. A Failure says why not.
Executable ReadExecutable(const std::string& path);

} // namespace feedtool
