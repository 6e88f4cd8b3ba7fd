#pragma once

#include <cstddef>

// Length of the directory part of a path: up to and including its last "\" or ":", 0 when it has
// none. The trail byte of a double-byte character is never taken for a delimiter; isLeadByte tells
// the lead bytes of the ANSI code page.
template <typename String, typename LeadBytePredicate>
std::size_t DirectoryPartLength(const String& path, LeadBytePredicate isLeadByte)
{
    std::size_t length = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (isLeadByte(byte) && i + 1 < path.size())
            ++i;
        else if (byte == '\\' || byte == ':')
            length = i + 1;
    }
    return length;
}
