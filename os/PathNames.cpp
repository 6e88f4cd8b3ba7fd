#include "PathNames.h"

std::size_t DirectoryPartLength(const std::string& path, const LeadBytePredicate& isLeadByte)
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
