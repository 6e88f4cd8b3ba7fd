/* What the publishing tool needs of the system's cryptography beyond checking: a new P-256 key
 * and an ECDSA signature with it. One back end per system, each in a file of its own: OpenSSL's
 * libcrypto (SignOpenSsl.c) and Windows CNG (SignCng.c). */
#ifndef KORVEL_FEED_SIGN_H
#define KORVEL_FEED_SIGN_H

#ifdef __cplusplus
extern "C" {
#endif

#define KORVEL_P256_SECRET_SIZE 32u

/* A new key from the system's random generator: its secret scalar (big-endian) and its public
 * point (X then Y, 32 bytes each, big-endian). 1 on success. */
int KorvelNewP256Key(unsigned char secret[KORVEL_P256_SECRET_SIZE], unsigned char point[64]);

/* The ECDSA P-256 signature of digest (a SHA-256) by the key of secret, whose public point is
 * point: r then s, 32 bytes each, big-endian. 1 on success. */
int KorvelSignP256(const unsigned char secret[KORVEL_P256_SECRET_SIZE], const unsigned char point[64],
                   const unsigned char digest[32], unsigned char signature[64]);

#ifdef __cplusplus
}
#endif

#endif
