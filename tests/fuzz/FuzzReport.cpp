#include "FuzzReport.h"

#include <cstdio>
#include <cstdlib>

std::string Escaped(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            escaped += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            escaped += hex;
        }
    }
    return escaped;
}

void ReportViolation(const std::string& invariant, const std::string& input)
{
    std::fprintf(stderr, "\n== invariant violated: %s\n== input:\n%s\n", invariant.c_str(), input.c_str());
    std::abort();
}
