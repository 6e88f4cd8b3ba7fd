/* The feed's times: "YYYY-MM-DDThh:mm:ssZ" in UTC, read and written without the C library's
 * time functions, whose range and time zone depend on the system. */
#include "Feed.h"

#include <string.h>

#define LAST_UNIX_SECOND 253402300799ll /* 9999-12-31T23:59:59Z */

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
        if (text[i] < '0' || text[i] > '9')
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
