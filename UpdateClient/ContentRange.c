#include "ContentRange.h"

#include <string.h>

/* Reads one decimal number at *text and moves past it; 0 when there is none or it overflows. */
static int ReadNumber(const char** text, unsigned long long* value)
{
    const char* at = *text;
    *value = 0;
    if (*at < '0' || *at > '9')
        return 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        const unsigned digit = (unsigned)(*at - '0');
        if (*value > (~0ull - digit) / 10)
            return 0;
        *value = *value * 10 + digit;
    }
    *text = at;
    return 1;
}

int KorvelParseContentRange(const char* text, KorvelContentRange* range)
{
    static const char unit[] = "bytes ";
    memset(range, 0, sizeof *range);
    if (strncmp(text, unit, sizeof unit - 1) != 0)
        return 0;
    text += sizeof unit - 1;
    if (!ReadNumber(&text, &range->first) || *text++ != '-' || !ReadNumber(&text, &range->last) ||
        *text++ != '/' || range->last < range->first)
        return 0;
    if (text[0] == '*' && text[1] == '\0')
        return 1;
    range->totalKnown = 1;
    return ReadNumber(&text, &range->total) && *text == '\0' && range->last < range->total;
}
