#include "Checksum.h"

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int KorvelParseSha256(const char* text, unsigned char digest[KORVEL_SHA256_SIZE])
{
    int i;
    for (i = 0; i < 2 * KORVEL_SHA256_SIZE; ++i)
        if (HexDigit(text[i]) < 0)
            return 0; /* also stops at the terminating zero of a shorter text */
    if (text[2 * KORVEL_SHA256_SIZE] != '\0')
        return 0;
    for (i = 0; i < KORVEL_SHA256_SIZE; ++i)
        digest[i] = (unsigned char)(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
    return 1;
}
