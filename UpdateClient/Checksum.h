/* The expected SHA-256 of a delivery, as the application passes it. */
#ifndef KORVEL_CHECKSUM_H
#define KORVEL_CHECKSUM_H

#ifdef __cplusplus
extern "C" {
#endif

#define KORVEL_SHA256_SIZE 32

/* Reads exactly 64 hexadecimal digits (either case) and nothing after them into digest; 0 for any
 * other text. */
int KorvelParseSha256(const char* text, unsigned char digest[KORVEL_SHA256_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
