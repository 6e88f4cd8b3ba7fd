/* The feed's trust: key ids and the whole check of a feed at a given time. */
#ifndef KORVEL_READ_FEED_H
#define KORVEL_READ_FEED_H

#include "Feed.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The first 8 bytes of the SHA-256 of the point's 64 bytes; 0 when the hash fails. */
int KorvelFeedKeyId(const unsigned char point[KORVEL_P256_POINT_SIZE], unsigned char keyId[KORVEL_KEY_ID_SIZE]);

/* KorvelReadFeed with the clock at nowUnix. */
KorvelStatus KorvelReadFeedAt(const char* feedText, size_t length, const char* channel,
                              const char* const* publicKeys, int publicKeyCount, long long nowUnix,
                              KorvelRelease* release);

#ifdef __cplusplus
}
#endif

#endif
