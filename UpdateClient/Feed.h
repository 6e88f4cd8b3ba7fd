/* The signed release feed's text: reading and writing it by its rules, without any cryptography.
 * Pure functions over bytes, shared by the library and the publishing tool, tested and fuzzed on
 * any host. */
#ifndef KORVEL_FEED_H
#define KORVEL_FEED_H

#include "KorvelUpdate.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KORVEL_FEED_MAX_SIZE 8192u
#define KORVEL_P256_POINT_SIZE 64u      /* X then Y, 32 bytes each, big-endian */
#define KORVEL_P256_SIGNATURE_SIZE 64u  /* r then s, 32 bytes each, big-endian */
#define KORVEL_KEY_ID_SIZE 8u

/* A feed as its text says it, before its signature is checked. */
typedef struct KorvelFeedContent {
    KorvelRelease release;           /* fileUrl and notesUrl raw, as written */
    uint16_t version[4];             /* release.version as numbers */
    char channel[33];
    unsigned char keyId[KORVEL_KEY_ID_SIZE];
    unsigned char signature[KORVEL_P256_SIGNATURE_SIZE];
    size_t signedLength;             /* the bytes before the "S" of "Signature" */
} KorvelFeedContent;

/* 1 when text[0..length) follows every rule of the feed's format (the product included, not the
 * signature's validity, the channel asked for or the expiry); then content is filled. */
int KorvelParseFeed(const char* text, size_t length, KorvelFeedContent* content);

/* Writes everything before the signature line for content's channel and release (its version text,
 * size, sha256, fileUrl, publishedUnix and the optional fields that are set: Rollout-Hours when not
 * 0, "Critical: yes" when critical, Expires when not 0, Notes when not empty), LF line ends; the
 * numeric version, key id and signature are not used. Returns its length, or 0 when a value breaks
 * the rules (the text is read back and must say exactly what was asked), the whole feed would pass
 * KORVEL_FEED_MAX_SIZE with its signature line, or the text would not fit in capacity. */
size_t KorvelFormatFeedBody(const KorvelFeedContent* content, char* out, size_t capacity);

/* Writes "Signature: <key id> <r and s>" and its LF. Returns its length, or 0 when it does not fit. */
size_t KorvelFormatSignatureLine(const unsigned char keyId[KORVEL_KEY_ID_SIZE],
                                 const unsigned char signature[KORVEL_P256_SIGNATURE_SIZE], char* out,
                                 size_t capacity);

/* 1 when text is a channel's name: 1 to 32 of a-z, 0-9 and "-". */
int KorvelIsChannelName(const char* text);

/* "korvel-p256:" and 128 hexadecimal digits (either case); 0 for any other text. */
int KorvelParsePublicKey(const char* text, unsigned char point[KORVEL_P256_POINT_SIZE]);

/* Four parts of 0 to 65535 joined by ".", decimal without leading zeros; 0 for any other text. */
int KorvelParseVersion(const char* text, uint16_t version[4]);
/* Negative, zero or positive as a is lower than, equal to or higher than b, part by part. */
int KorvelCompareVersions(const uint16_t a[4], const uint16_t b[4]);

/* "YYYY-MM-DDThh:mm:ssZ", a real UTC time in 1970 to 9999, as seconds since 1970; 0 for any other
 * text. */
int KorvelParseUtcTime(const char* text, size_t length, long long* unixSeconds);
/* Writes the 20 characters and a terminating zero; 0 when the time is outside 1970 to 9999. */
int KorvelFormatUtcTime(long long unixSeconds, char out[21]);

#ifdef __cplusplus
}
#endif

#endif
