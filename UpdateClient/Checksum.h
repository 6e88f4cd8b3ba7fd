/* The expected SHA-256 of a delivery, as the application passes it. */
#ifndef KORVEL_CHECKSUM_H
#define KORVEL_CHECKSUM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KORVEL_SHA256_SIZE 32

/* Reads exactly 2 * size hexadecimal digits, text[0..length), into bytes; the capitals A-F only when
 * capitalsAllowed. 0 for any other text, and then bytes is left as it was. */
int KorvelReadHex(const char* text, size_t length, int capitalsAllowed, unsigned char* bytes, size_t size);

/* Reads exactly 64 hexadecimal digits (either case) and nothing after them into digest; 0 for any
 * other text. */
int KorvelParseSha256(const char* text, unsigned char digest[KORVEL_SHA256_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
