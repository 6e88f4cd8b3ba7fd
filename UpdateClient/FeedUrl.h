/* Addresses the network calls follow: a feed's File resolved against the feed's own URL, and a
 * redirect's Location against the address that answered with it. Pure functions over text. */
#ifndef KORVEL_FEED_URL_H
#define KORVEL_FEED_URL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KORVEL_URL_SIZE 2048 /* 2047 characters and the terminating zero */

typedef enum KorvelUrlScheme {
    KORVEL_URL_UNSUPPORTED = 0, /* not http or https, no host, a blank, a backslash or a control character */
    KORVEL_URL_HTTP,
    KORVEL_URL_HTTPS
} KorvelUrlScheme;

/* The scheme of an absolute "http://" or "https://" URL (lower case) with a non-empty host, made of
 * printable ASCII without blanks or backslashes, at most 2047 characters. */
KorvelUrlScheme KorvelUrlSchemeOf(const char* url);

/* Resolves reference against the absolute URL base into out (KORVEL_URL_SIZE bytes): an absolute
 * http(s) URL stands as it is, "//host/..." takes base's scheme, "/path" base's scheme and host,
 * anything else replaces the last segment of base's path. Base's query and fragment and the
 * reference's fragment are dropped. 0 when base or the result is not a supported URL, or the result
 * has a ".." segment. */
int KorvelResolveUrl(const char* base, const char* reference, char out[KORVEL_URL_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
