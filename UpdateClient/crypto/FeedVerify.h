/* What the library needs of the system's cryptography to trust a feed: SHA-256 and the check of
 * an ECDSA P-256 signature. One back end per system, each in a file of its own: Windows CNG
 * (Cng.c) and OpenSSL's libcrypto (OpenSsl.c). */
#ifndef KORVEL_FEED_VERIFY_H
#define KORVEL_FEED_VERIFY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 on success. */
int KorvelSha256(const void* data, size_t size, unsigned char digest[32]);

/* 1 when the system takes point (X then Y, 32 bytes each, big-endian) as a P-256 public key. OpenSSL
 * refuses a point off the curve; Wine's CNG takes one on import (and never verifies a signature by
 * it), so the library's own check of a feed does not rely on this. */
int KorvelIsP256Point(const unsigned char point[64]);

/* 1 when signature (r then s, 32 bytes each, big-endian) is a valid ECDSA P-256 signature of
 * digest by the public key point (X then Y, 32 bytes each, big-endian); 0 otherwise, also for a
 * point that is not on the curve. */
int KorvelVerifyP256(const unsigned char point[64], const unsigned char digest[32],
                     const unsigned char signature[64]);

#ifdef __cplusplus
}
#endif

#endif
