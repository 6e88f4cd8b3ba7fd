#include "Feed.h"

#include "Checksum.h"

#include <string.h>

#define MAX_URL_LENGTH 2047u
#define MAX_FILE_NAME_LENGTH 255u
#define MAX_CHANNEL_LENGTH 32u
#define MAX_ROLLOUT_HOURS 8760u
#define MAX_SIZE 4294967295ull

/* A piece of the feed's text; never terminated. */
typedef struct Span {
    const char* text;
    size_t length;
} Span;

static Span SpanOf(const char* text)
{
    Span span;
    span.text = text;
    span.length = strlen(text);
    return span;
}

static int SpanIs(Span span, const char* literal)
{
    return span.length == strlen(literal) && memcmp(span.text, literal, span.length) == 0;
}

static int StartsWith(Span span, const char* literal)
{
    const size_t length = strlen(literal);
    return span.length >= length && memcmp(span.text, literal, length) == 0;
}

static Span After(Span span, size_t count)
{
    span.text += count;
    span.length -= count;
    return span;
}

static int IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/* Exactly 2 * size hexadecimal digits. */
static int ReadHex(Span span, int capitalsAllowed, unsigned char* out, size_t size)
{
    return KorvelReadHex(span.text, span.length, capitalsAllowed, out, size);
}

/* Decimal without leading zeros, at most max. */
static int ReadDecimal(Span span, unsigned long long max, unsigned long long* value)
{
    size_t i;
    unsigned long long number = 0;
    if (span.length == 0 || (span.text[0] == '0' && span.length > 1))
        return 0;
    for (i = 0; i < span.length; ++i) {
        const unsigned digit = (unsigned)(span.text[i] - '0');
        if (!IsDigit(span.text[i]) || number > (max - digit) / 10)
            return 0;
        number = number * 10 + digit;
    }
    *value = number;
    return 1;
}

/* Where the first of the characters in stops lies in span, or its length. */
static size_t FindAny(Span span, const char* stops)
{
    size_t i;
    for (i = 0; i < span.length; ++i)
        if (span.text[i] != '\0' && strchr(stops, span.text[i]))
            return i;
    return span.length;
}

static int ReadVersion(Span span, uint16_t version[4])
{
    int part;
    for (part = 0; part < 4; ++part) {
        const size_t length = FindAny(span, ".");
        Span digits = span;
        unsigned long long number;
        digits.length = length;
        /* Parts 1 to 3 end in a dot, the fourth at the end. */
        if (!ReadDecimal(digits, 65535u, &number) || (part < 3) != (length < span.length))
            return 0;
        version[part] = (uint16_t)number;
        span = After(span, part < 3 ? length + 1 : length);
    }
    return 1;
}

int KorvelParseVersion(const char* text, uint16_t version[4])
{
    return text && ReadVersion(SpanOf(text), version);
}

int KorvelCompareVersions(const uint16_t a[4], const uint16_t b[4])
{
    int part;
    for (part = 0; part < 4; ++part)
        if (a[part] != b[part])
            return a[part] < b[part] ? -1 : 1;
    return 0;
}

int KorvelParsePublicKey(const char* text, unsigned char point[KORVEL_P256_POINT_SIZE])
{
    static const char prefix[] = "korvel-p256:";
    Span span;
    if (!text)
        return 0;
    span = SpanOf(text);
    return StartsWith(span, prefix) && ReadHex(After(span, sizeof prefix - 1), 1, point, KORVEL_P256_POINT_SIZE);
}

static int IsChannel(Span span)
{
    size_t i;
    if (span.length < 1 || span.length > MAX_CHANNEL_LENGTH)
        return 0;
    for (i = 0; i < span.length; ++i) {
        const char c = span.text[i];
        if (!((c >= 'a' && c <= 'z') || IsDigit(c) || c == '-'))
            return 0;
    }
    return 1;
}

int KorvelIsChannelName(const char* text)
{
    return text && IsChannel(SpanOf(text));
}

static int IsPlainFileName(Span span)
{
    size_t i;
    if (span.length < 1 || span.length > MAX_FILE_NAME_LENGTH || span.text[0] == '.')
        return 0;
    for (i = 0; i < span.length; ++i) {
        const char c = span.text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '.' || c == '_' || c == '-'))
            return 0;
    }
    return 1;
}

/* The host: the authority without "user@" before it and ":port" after it. */
static int HasHost(Span authority)
{
    size_t i, start = 0;
    for (i = 0; i < authority.length; ++i)
        if (authority.text[i] == '@')
            start = i + 1;
    authority = After(authority, start);
    return FindAny(authority, ":") > 0;
}

static int HasParentSegment(Span path)
{
    while (path.length > 0) {
        const size_t end = FindAny(path, "/");
        if (end == 2 && path.text[0] == '.' && path.text[1] == '.')
            return 1;
        path = After(path, end < path.length ? end + 1 : end);
    }
    return 0;
}

static int IsUrl(Span span)
{
    size_t i, authorityLength;
    Span rest, authority, path;
    if (span.length > MAX_URL_LENGTH)
        return 0;
    for (i = 0; i < span.length; ++i)
        if (span.text[i] <= ' ' || span.text[i] > '~' || span.text[i] == '\\')
            return 0;
    if (StartsWith(span, "https://"))
        rest = After(span, 8);
    else if (StartsWith(span, "http://"))
        rest = After(span, 7);
    else
        return 0;
    authorityLength = FindAny(rest, "/?#");
    authority.text = rest.text;
    authority.length = authorityLength;
    path = After(rest, authorityLength);
    path.length = FindAny(path, "?#");
    return HasHost(authority) && !HasParentSegment(path);
}

static int CopyValue(Span value, char* out, size_t capacity)
{
    if (value.length >= capacity)
        return 0;
    memcpy(out, value.text, value.length);
    out[value.length] = '\0';
    return 1;
}

/* Each field's reading of its value into content. */
typedef int (*ReadValue)(Span value, KorvelFeedContent* content);

static int ReadProduct(Span value, KorvelFeedContent* content)
{
    (void)content;
    return SpanIs(value, "Korvel 8");
}

static int ReadChannel(Span value, KorvelFeedContent* content)
{
    return IsChannel(value) && CopyValue(value, content->channel, sizeof content->channel);
}

static int ReadVersionField(Span value, KorvelFeedContent* content)
{
    return ReadVersion(value, content->version) &&
           CopyValue(value, content->release.version, sizeof content->release.version);
}

static int ReadFileField(Span value, KorvelFeedContent* content)
{
    const int url = StartsWith(value, "https://") || StartsWith(value, "http://");
    return (url ? IsUrl(value) : IsPlainFileName(value)) &&
           CopyValue(value, content->release.fileUrl, sizeof content->release.fileUrl);
}

static int ReadSize(Span value, KorvelFeedContent* content)
{
    return ReadDecimal(value, MAX_SIZE, &content->release.size) && content->release.size > 0;
}

static int ReadSha256(Span value, KorvelFeedContent* content)
{
    unsigned char digest[32];
    return ReadHex(value, 0, digest, sizeof digest) &&
           CopyValue(value, content->release.sha256, sizeof content->release.sha256);
}

static int ReadPublished(Span value, KorvelFeedContent* content)
{
    return KorvelParseUtcTime(value.text, value.length, &content->release.publishedUnix);
}

static int ReadRolloutHours(Span value, KorvelFeedContent* content)
{
    unsigned long long hours;
    if (!ReadDecimal(value, MAX_ROLLOUT_HOURS, &hours))
        return 0;
    content->release.rolloutHours = (unsigned)hours;
    return 1;
}

static int ReadCritical(Span value, KorvelFeedContent* content)
{
    content->release.critical = SpanIs(value, "yes");
    return content->release.critical || SpanIs(value, "no");
}

static int ReadExpires(Span value, KorvelFeedContent* content)
{
    return KorvelParseUtcTime(value.text, value.length, &content->release.expiresUnix);
}

static int ReadNotes(Span value, KorvelFeedContent* content)
{
    return IsUrl(value) && CopyValue(value, content->release.notesUrl, sizeof content->release.notesUrl);
}

static const struct {
    const char* name;
    int required;
    ReadValue read;
} Fields[] = {
    {"Product", 1, ReadProduct},
    {"Channel", 1, ReadChannel},
    {"Version", 1, ReadVersionField},
    {"File", 1, ReadFileField},
    {"Size", 1, ReadSize},
    {"Sha256", 1, ReadSha256},
    {"Published", 1, ReadPublished},
    {"Rollout-Hours", 0, ReadRolloutHours},
    {"Critical", 0, ReadCritical},
    {"Expires", 0, ReadExpires},
    {"Notes", 0, ReadNotes},
};
#define FIELD_COUNT (sizeof Fields / sizeof Fields[0])

/* "Name: value", a field not seen before. */
static int ReadFieldLine(Span line, KorvelFeedContent* content, unsigned* seen)
{
    const size_t colon = FindAny(line, ":");
    Span name;
    size_t i;
    if (colon + 1 >= line.length || line.text[colon + 1] != ' ')
        return 0;
    name.text = line.text;
    name.length = colon;
    for (i = 0; i < FIELD_COUNT; ++i) {
        if (!SpanIs(name, Fields[i].name))
            continue;
        if (*seen & 1u << i)
            return 0;
        *seen |= 1u << i;
        return Fields[i].read(After(line, colon + 2), content);
    }
    return 0;
}

static int AllRequiredSeen(unsigned seen)
{
    size_t i;
    for (i = 0; i < FIELD_COUNT; ++i)
        if (Fields[i].required && !(seen & 1u << i))
            return 0;
    return 1;
}

/* Any Expires later than Published; a valid one is never 0, which stands for none. */
static int ExpiresAfterPublished(unsigned seen, const KorvelRelease* release)
{
    size_t i;
    for (i = 0; i < FIELD_COUNT; ++i)
        if (Fields[i].read == ReadExpires && (seen & 1u << i))
            return release->expiresUnix > release->publishedUnix;
    return 1;
}

/* "<key id> <r and s>", lower-case digits. */
static int ReadSignature(Span value, KorvelFeedContent* content)
{
    Span keyId = value, signature;
    if (value.length != 2 * KORVEL_KEY_ID_SIZE + 1 + 2 * KORVEL_P256_SIGNATURE_SIZE ||
        value.text[2 * KORVEL_KEY_ID_SIZE] != ' ')
        return 0;
    keyId.length = 2 * KORVEL_KEY_ID_SIZE;
    signature = After(value, 2 * KORVEL_KEY_ID_SIZE + 1);
    return ReadHex(keyId, 0, content->keyId, KORVEL_KEY_ID_SIZE) &&
           ReadHex(signature, 0, content->signature, KORVEL_P256_SIGNATURE_SIZE);
}

/* The line at *at without its LF or CRLF; *ended tells whether it had one. 0 at the end of text. */
static int NextLine(const char* text, size_t length, size_t* at, Span* line, int* ended)
{
    const char* newline;
    if (*at >= length)
        return 0;
    line->text = text + *at;
    newline = memchr(line->text, '\n', length - *at);
    *ended = newline != NULL;
    line->length = newline ? (size_t)(newline - line->text) : length - *at;
    *at += line->length + *ended;
    if (*ended && line->length > 0 && line->text[line->length - 1] == '\r')
        line->length -= 1;
    return 1;
}

static int AllAscii(const char* text, size_t length)
{
    size_t i;
    for (i = 0; i < length; ++i)
        if ((unsigned char)text[i] > 0x7f)
            return 0;
    return 1;
}

int KorvelParseFeed(const char* text, size_t length, KorvelFeedContent* content)
{
    size_t at = 0;
    unsigned seen = 0;
    Span line;
    int ended;
    if (!text || !content || length > KORVEL_FEED_MAX_SIZE || !AllAscii(text, length))
        return 0;
    memset(content, 0, sizeof *content);
    if (!NextLine(text, length, &at, &line, &ended) || !ended || !SpanIs(line, "Korvel-Feed: 1"))
        return 0;
    for (;;) {
        const size_t start = at;
        if (!NextLine(text, length, &at, &line, &ended))
            return 0;
        if (StartsWith(line, "Signature: ")) {
            content->signedLength = start;
            return at == length && ReadSignature(After(line, 11), content) && AllRequiredSeen(seen) &&
                   ExpiresAfterPublished(seen, &content->release);
        }
        if (!ended || !ReadFieldLine(line, content, &seen))
            return 0;
    }
}
