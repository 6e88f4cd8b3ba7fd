#pragma once

#include <functional>
#include <string>

// Tells whether a byte starts a double-byte character in the ANSI code page.
using LeadBytePredicate = std::function<bool(unsigned char)>;

// Length of the directory part of a path: up to and including its last "\" or ":", 0 when it has
// none. The trail byte of a double-byte character is never taken for a delimiter.
std::size_t DirectoryPartLength(const std::string& path, const LeadBytePredicate& isLeadByte);
