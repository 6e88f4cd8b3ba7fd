#include "Feed.h"

#include <string.h>

#define MAX_URL_LENGTH 2047u
#define MAX_FILE_NAME_LENGTH 255u
#define MAX_CHANNEL_LENGTH 32u
#define MAX_ROLLOUT_HOURS 8760u
#define MAX_SIZE 4294967295ull
#define LAST_UNIX_SECOND 253402300799ll /* 9999-12-31T23:59:59Z */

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

static int HexValue(char c, int upperAllowed)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (upperAllowed && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Exactly 2 * size hexadecimal digits. */
static int ReadHex(Span span, int upperAllowed, unsigned char* out, size_t size)
{
    size_t i;
    if (span.length != 2 * size)
        return 0;
    for (i = 0; i < size; ++i) {
        const int high = HexValue(span.text[2 * i], upperAllowed);
        const int low = HexValue(span.text[2 * i + 1], upperAllowed);
        if (high < 0 || low < 0)
            return 0;
        out[i] = (unsigned char)(high << 4 | low);
    }
    return 1;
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

/* Days from 1970-01-01 to a date of the Gregorian calendar. */
static long long DaysFromCivil(int year, int month, int day)
{
    const int y = year - (month <= 2);
    const int era = y / 400; /* years from 1969 on: never negative */
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return (long long)era * 146097 + dayOfEra - 719468;
}

static int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return days[month - 1] + (month == 2 && leap);
}

/* Two or four digits at text. */
static int Digits(const char* text, int count)
{
    int value = 0, i;
    for (i = 0; i < count; ++i) {
        if (!IsDigit(text[i]))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

int KorvelParseUtcTime(const char* text, size_t length, long long* unixSeconds)
{
    static const char pattern[] = "dddd-dd-ddTdd:dd:ddZ";
    int year, month, day, hour, minute, second;
    size_t i;
    if (!text || length != sizeof pattern - 1)
        return 0;
    for (i = 0; i < length; ++i)
        if (pattern[i] != 'd' && text[i] != pattern[i])
            return 0;
    year = Digits(text, 4);
    month = Digits(text + 5, 2);
    day = Digits(text + 8, 2);
    hour = Digits(text + 11, 2);
    minute = Digits(text + 14, 2);
    second = Digits(text + 17, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return 0;
    *unixSeconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return 1;
}

static void WriteDigits(char* out, int value, int count)
{
    while (count-- > 0) {
        out[count] = (char)('0' + value % 10);
        value /= 10;
    }
}

int KorvelFormatUtcTime(long long unixSeconds, char out[21])
{
    long long days;
    int secondOfDay, era, dayOfEra, yearOfEra, dayOfYear, shiftedMonth, year, month, day;
    if (unixSeconds < 0 || unixSeconds > LAST_UNIX_SECOND)
        return 0;
    days = unixSeconds / 86400 + 719468;
    secondOfDay = (int)(unixSeconds % 86400);
    era = (int)(days / 146097);
    dayOfEra = (int)(days - (long long)era * 146097);
    yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    year = yearOfEra + era * 400 + (month <= 2);
    memcpy(out, "0000-00-00T00:00:00Z", 21);
    WriteDigits(out, year, 4);
    WriteDigits(out + 5, month, 2);
    WriteDigits(out + 8, day, 2);
    WriteDigits(out + 11, secondOfDay / 3600, 2);
    WriteDigits(out + 14, secondOfDay / 60 % 60, 2);
    WriteDigits(out + 17, secondOfDay % 60, 2);
    return 1;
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

/* Appends to a fixed buffer and remembers when something did not fit. */
typedef struct Writer {
    char* out;
    size_t capacity, length;
    int overflow;
} Writer;

static void Write(Writer* writer, const char* text, size_t length)
{
    if (writer->overflow || length > writer->capacity - writer->length) {
        writer->overflow = 1;
        return;
    }
    memcpy(writer->out + writer->length, text, length);
    writer->length += length;
}

static void WriteText(Writer* writer, const char* text)
{
    Write(writer, text, strlen(text));
}

static void WriteLine(Writer* writer, const char* name, const char* value)
{
    WriteText(writer, name);
    WriteText(writer, ": ");
    WriteText(writer, value);
    WriteText(writer, "\n");
}

static void WriteDecimal(char out[21], unsigned long long value)
{
    char digits[21];
    size_t count = 0, i;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    out[count] = '\0';
}

static void WriteHex(Writer* writer, const unsigned char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    size_t i;
    for (i = 0; i < size; ++i) {
        char pair[2];
        pair[0] = digits[bytes[i] >> 4];
        pair[1] = digits[bytes[i] & 15];
        Write(writer, pair, 2);
    }
}

/* 1 when text ends within its array. */
static int Terminated(const char* text, size_t size)
{
    return memchr(text, '\0', size) != NULL;
}

static void WriteTimeLine(Writer* writer, const char* name, long long unixSeconds)
{
    char time[21];
    if (!KorvelFormatUtcTime(unixSeconds, time)) {
        writer->overflow = 1; /* never written: the text would break the rules */
        return;
    }
    WriteLine(writer, name, time);
}

static void WriteBody(Writer* writer, const KorvelFeedContent* content)
{
    const KorvelRelease* release = &content->release;
    char number[21];
    WriteLine(writer, "Korvel-Feed", "1");
    WriteLine(writer, "Product", "Korvel 8");
    WriteLine(writer, "Channel", content->channel);
    WriteLine(writer, "Version", release->version);
    WriteLine(writer, "File", release->fileUrl);
    WriteDecimal(number, release->size);
    WriteLine(writer, "Size", number);
    WriteLine(writer, "Sha256", release->sha256);
    WriteTimeLine(writer, "Published", release->publishedUnix);
    if (release->rolloutHours != 0) {
        WriteDecimal(number, release->rolloutHours);
        WriteLine(writer, "Rollout-Hours", number);
    }
    if (release->critical)
        WriteLine(writer, "Critical", "yes");
    if (release->expiresUnix != 0)
        WriteTimeLine(writer, "Expires", release->expiresUnix);
    if (release->notesUrl[0] != '\0')
        WriteLine(writer, "Notes", release->notesUrl);
}

/* What a reader of the written text finds is what was asked to be written. */
static int SameRelease(const KorvelFeedContent* read, const KorvelFeedContent* asked)
{
    const KorvelRelease* a = &read->release;
    const KorvelRelease* b = &asked->release;
    return strcmp(read->channel, asked->channel) == 0 && strcmp(a->version, b->version) == 0 &&
           strcmp(a->fileUrl, b->fileUrl) == 0 && strcmp(a->notesUrl, b->notesUrl) == 0 &&
           strcmp(a->sha256, b->sha256) == 0 && a->size == b->size && a->critical == (b->critical != 0) &&
           a->publishedUnix == b->publishedUnix && a->expiresUnix == b->expiresUnix &&
           a->rolloutHours == b->rolloutHours;
}

size_t KorvelFormatFeedBody(const KorvelFeedContent* content, char* out, size_t capacity)
{
    static const unsigned char zeros[KORVEL_P256_SIGNATURE_SIZE] = {0};
    char text[KORVEL_FEED_MAX_SIZE];
    Writer writer;
    KorvelFeedContent check;
    size_t signatureLength;
    const KorvelRelease* release;
    if (!content || !out)
        return 0;
    release = &content->release;
    if (!Terminated(content->channel, sizeof content->channel) ||
        !Terminated(release->version, sizeof release->version) ||
        !Terminated(release->fileUrl, sizeof release->fileUrl) ||
        !Terminated(release->notesUrl, sizeof release->notesUrl) ||
        !Terminated(release->sha256, sizeof release->sha256))
        return 0;
    writer.out = text;
    writer.capacity = sizeof text;
    writer.length = 0;
    writer.overflow = 0;
    WriteBody(&writer, content);
    /* Read back with a signature line of the right shape: the text must follow every rule and say
     * exactly what was asked, so that no value can add a line of its own. */
    signatureLength = writer.overflow ? 0
                                      : KorvelFormatSignatureLine(zeros, zeros, text + writer.length,
                                                                  sizeof text - writer.length);
    if (signatureLength == 0 || !KorvelParseFeed(text, writer.length + signatureLength, &check) ||
        !SameRelease(&check, content) || writer.length > capacity)
        return 0;
    memcpy(out, text, writer.length);
    return writer.length;
}

size_t KorvelFormatSignatureLine(const unsigned char keyId[KORVEL_KEY_ID_SIZE],
                                 const unsigned char signature[KORVEL_P256_SIGNATURE_SIZE], char* out,
                                 size_t capacity)
{
    Writer writer;
    writer.out = out;
    writer.capacity = capacity;
    writer.length = 0;
    writer.overflow = 0;
    WriteText(&writer, "Signature: ");
    WriteHex(&writer, keyId, KORVEL_KEY_ID_SIZE);
    WriteText(&writer, " ");
    WriteHex(&writer, signature, KORVEL_P256_SIGNATURE_SIZE);
    WriteText(&writer, "\n");
    return writer.overflow ? 0 : writer.length;
}
