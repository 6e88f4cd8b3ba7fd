#include "ReadFeed.h"

#include "crypto/FeedVerify.h"

#include <string.h>
#include <time.h>

/* The order of P-256: r and s lie in 1 to n - 1. Refused here as well, so that no system's
 * verifier is trusted to refuse them. */
static const unsigned char CurveOrder[32] = {
    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17, 0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};

static int ScalarInRange(const unsigned char scalar[32])
{
    static const unsigned char zero[32] = {0};
    return memcmp(scalar, zero, 32) != 0 && memcmp(scalar, CurveOrder, 32) < 0;
}

int KorvelFeedKeyId(const unsigned char point[KORVEL_P256_POINT_SIZE], unsigned char keyId[KORVEL_KEY_ID_SIZE])
{
    unsigned char digest[32];
    if (!KorvelSha256(point, KORVEL_P256_POINT_SIZE, digest))
        return 0;
    memcpy(keyId, digest, KORVEL_KEY_ID_SIZE);
    return 1;
}

/* Every key text has the form of a public key. A point off the curve is left to the signature check,
 * which never accepts it; not every system's CNG refuses such a point on import. */
static int AllKeysValid(const char* const* publicKeys, int publicKeyCount)
{
    int i;
    unsigned char point[KORVEL_P256_POINT_SIZE];
    if (!publicKeys || publicKeyCount < 1)
        return 0;
    for (i = 0; i < publicKeyCount; ++i)
        if (!KorvelParsePublicKey(publicKeys[i], point))
            return 0;
    return 1;
}

/* 1 when the trusted key that content's key id names signed the feed's first signedLength bytes. */
static int SignedByNamedKey(const char* feedText, const KorvelFeedContent* content, const char* const* publicKeys,
                            int publicKeyCount)
{
    unsigned char digest[32], point[KORVEL_P256_POINT_SIZE], keyId[KORVEL_KEY_ID_SIZE];
    int i;
    if (!ScalarInRange(content->signature) || !ScalarInRange(content->signature + 32) ||
        !KorvelSha256(feedText, content->signedLength, digest))
        return 0;
    for (i = 0; i < publicKeyCount; ++i) {
        if (KorvelParsePublicKey(publicKeys[i], point) && KorvelFeedKeyId(point, keyId) &&
            memcmp(keyId, content->keyId, KORVEL_KEY_ID_SIZE) == 0 &&
            KorvelVerifyP256(point, digest, content->signature))
            return 1;
    }
    return 0;
}

KorvelStatus KorvelReadFeedAt(const char* feedText, size_t length, const char* channel,
                              const char* const* publicKeys, int publicKeyCount, long long nowUnix,
                              KorvelRelease* release)
{
    KorvelFeedContent content;
    if (!feedText || !channel || !release || !KorvelIsChannelName(channel) || !AllKeysValid(publicKeys, publicKeyCount))
        return KORVEL_BAD_ARGUMENT;
    if (!KorvelParseFeed(feedText, length, &content) ||
        !SignedByNamedKey(feedText, &content, publicKeys, publicKeyCount) ||
        strcmp(content.channel, channel) != 0 ||
        (content.release.expiresUnix != 0 && nowUnix >= content.release.expiresUnix))
        return KORVEL_FEED_REJECTED;
    *release = content.release;
    return KORVEL_OK;
}

KorvelStatus KorvelReadFeed(const char* feedText, size_t length, const char* channel,
                            const char* const* publicKeys, int publicKeyCount, KorvelRelease* release)
{
    return KorvelReadFeedAt(feedText, length, channel, publicKeys, publicKeyCount, (long long)time(NULL), release);
}
