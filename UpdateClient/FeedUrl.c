#include "FeedUrl.h"

#include <string.h>

static const char Http[] = "http://";
static const char Https[] = "https://";

static int StartsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

static int AllowedCharacter(char c)
{
    return c > ' ' && c < 127 && c != '\\';
}

/* The length of the scheme and "://" at the start of url, 0 when it is neither http nor https. */
static size_t SchemeLength(const char* url)
{
    if (StartsWith(url, Https))
        return sizeof Https - 1;
    if (StartsWith(url, Http))
        return sizeof Http - 1;
    return 0;
}

/* Where the host and port end: at the path, query or fragment, or at the end. */
static size_t AuthorityEnd(const char* url, size_t schemeLength)
{
    return schemeLength + strcspn(url + schemeLength, "/?#");
}

KorvelUrlScheme KorvelUrlSchemeOf(const char* url)
{
    const size_t schemeLength = SchemeLength(url);
    size_t i;
    if (schemeLength == 0 || AuthorityEnd(url, schemeLength) == schemeLength)
        return KORVEL_URL_UNSUPPORTED;
    for (i = 0; url[i] != '\0'; ++i) {
        if (i >= KORVEL_URL_SIZE - 1 || !AllowedCharacter(url[i]))
            return KORVEL_URL_UNSUPPORTED;
    }
    return schemeLength == sizeof Https - 1 ? KORVEL_URL_HTTPS : KORVEL_URL_HTTP;
}

/* 1 when the path part of url (up to a query or fragment) has a segment "..". */
static int HasParentSegment(const char* url)
{
    const char* segment = url + SchemeLength(url);
    const char* end = segment + strcspn(segment, "?#");
    while (segment < end) {
        const size_t length = strcspn(segment, "/?#");
        if (length == 2 && segment[0] == '.' && segment[1] == '.')
            return 1;
        segment += length + 1;
    }
    return 0;
}

/* Appends the first length characters of text to out, which holds used characters. */
static int Append(char out[KORVEL_URL_SIZE], size_t* used, const char* text, size_t length)
{
    if (length >= KORVEL_URL_SIZE - *used)
        return 0;
    memcpy(out + *used, text, length);
    *used += length;
    out[*used] = '\0';
    return 1;
}

/* How much of base a reference keeps in front of itself. */
static size_t KeptPrefix(const char* base, const char* reference)
{
    const size_t schemeLength = SchemeLength(base);
    const size_t authorityEnd = AuthorityEnd(base, schemeLength);
    size_t pathEnd, i;
    if (reference[0] == '/' && reference[1] == '/')
        return schemeLength - 2;
    if (reference[0] == '/')
        return authorityEnd;
    pathEnd = authorityEnd + strcspn(base + authorityEnd, "?#");
    for (i = pathEnd; i > authorityEnd; --i) {
        if (base[i - 1] == '/')
            return i;
    }
    return authorityEnd;
}

/* 1 when reference names a scheme other than http or https ("file:", "ftp:"): a colon in its first
 * segment. */
static int OtherScheme(const char* reference)
{
    const size_t firstSegment = strcspn(reference, "/?#");
    return SchemeLength(reference) == 0 && memchr(reference, ':', firstSegment) != NULL;
}

int KorvelResolveUrl(const char* base, const char* reference, char out[KORVEL_URL_SIZE])
{
    size_t used = 0, kept;
    out[0] = '\0';
    if (KorvelUrlSchemeOf(base) == KORVEL_URL_UNSUPPORTED || reference[0] == '\0' || OtherScheme(reference))
        return 0;
    kept = SchemeLength(reference) != 0 ? 0 : KeptPrefix(base, reference);
    if (!Append(out, &used, base, kept))
        return 0;
    /* A name relative to a base without a path goes below its root. */
    if (kept == AuthorityEnd(base, SchemeLength(base)) && reference[0] != '/' && !Append(out, &used, "/", 1))
        return 0;
    if (!Append(out, &used, reference, strcspn(reference, "#")))
        return 0;
    return KorvelUrlSchemeOf(out) != KORVEL_URL_UNSUPPORTED && !HasParentSegment(out);
}
