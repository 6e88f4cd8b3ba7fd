#include "Checksum.h"

#include <string.h>

static int HexDigit(char c, int capitalsAllowed)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (capitalsAllowed && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int KorvelReadHex(const char* text, size_t length, int capitalsAllowed, unsigned char* bytes, size_t size)
{
    size_t i;
    if (length != 2 * size)
        return 0;
    for (i = 0; i < length; ++i)
        if (HexDigit(text[i], capitalsAllowed) < 0)
            return 0;
    for (i = 0; i < size; ++i) {
        const int high = HexDigit(text[2 * i], capitalsAllowed);
        const int low = HexDigit(text[2 * i + 1], capitalsAllowed);
        bytes[i] = (unsigned char)(high << 4 | low);
    }
    return 1;
}

int KorvelParseSha256(const char* text, unsigned char digest[KORVEL_SHA256_SIZE])
{
    return KorvelReadHex(text, strlen(text), 1, digest, KORVEL_SHA256_SIZE);
}
