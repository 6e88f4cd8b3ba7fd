/* Writing a feed's text: what KorvelParseFeed reads back as the same release. */
#include "Feed.h"

#include <string.h>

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
