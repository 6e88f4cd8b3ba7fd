// What a download does with each answer a server can give, and its pauses between tries.
#include "ContentRange.h"
#include "Response.h"

#include <gtest/gtest.h>

namespace {

struct RangeText {
    const char* text;
    int accepted;
    unsigned long long first, last, total;
    int totalKnown;
};

TEST(ContentRange, ReadsTheBytesAndTheWhole)
{
    const RangeText rows[] = {
        {"bytes 0-0/1", 1, 0, 0, 1, 1},
        {"bytes 100-199/200", 1, 100, 199, 200, 1},
        {"bytes 5-9/*", 1, 5, 9, 0, 0},
        {"bytes 0-18446744073709551614/18446744073709551615", 1, 0, 18446744073709551614ull,
         18446744073709551615ull, 1},
        {"bytes 0-18446744073709551615/18446744073709551616", 0, 0, 0, 0, 0}, // overflow
        {"bytes 100-199/199", 0, 0, 0, 0, 0},  // last beyond the whole
        {"bytes 200-199/300", 0, 0, 0, 0, 0},  // first after last
        {"bytes */200", 0, 0, 0, 0, 0},        // the form of a 416
        {"bytes 100-/200", 0, 0, 0, 0, 0},
        {"bytes -199/200", 0, 0, 0, 0, 0},
        {"bytes 100-199", 0, 0, 0, 0, 0},
        {"bytes 100-199/200 ", 0, 0, 0, 0, 0},
        {"bytes 100-199/*x", 0, 0, 0, 0, 0},
        {"Bytes 100-199/200", 0, 0, 0, 0, 0},
        {"bytes  100-199/200", 0, 0, 0, 0, 0},
        {"bytes +1-199/200", 0, 0, 0, 0, 0},
        {"items 100-199/200", 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0},
    };
    for (const RangeText& row : rows) {
        KorvelContentRange range;
        ASSERT_EQ(KorvelParseContentRange(row.text, &range), row.accepted) << row.text;
        if (!row.accepted)
            continue;
        EXPECT_EQ(range.first, row.first) << row.text;
        EXPECT_EQ(range.last, row.last) << row.text;
        EXPECT_EQ(range.total, row.total) << row.text;
        EXPECT_EQ(range.totalKnown, row.totalKnown) << row.text;
    }
}

const unsigned long long Size = 1000;

struct AnswerCase {
    const char* what;
    KorvelAnswer answer;
    int rangeAsked;
    unsigned long long have;
    KorvelAnswerAction expected;
};

const AnswerCase AnswerCases[] = {
    {"the whole file", {200, 1, Size, nullptr}, 0, 0, KORVEL_ANSWER_START_OVER},
    {"the whole file without a length", {200, 0, 0, nullptr}, 0, 0, KORVEL_ANSWER_START_OVER},
    {"the whole file when a range was asked", {200, 1, Size, nullptr}, 1, 400, KORVEL_ANSWER_START_OVER},
    {"a larger file than signed", {200, 1, Size + 1, nullptr}, 0, 0, KORVEL_ANSWER_SIZE_DIFFERS},
    {"a smaller file than signed", {200, 1, Size - 1, nullptr}, 1, 400, KORVEL_ANSWER_SIZE_DIFFERS},
    {"the rest, exactly", {206, 1, 600, "bytes 400-999/1000"}, 1, 400, KORVEL_ANSWER_APPEND},
    {"the rest, whole unknown", {206, 0, 0, "bytes 400-999/*"}, 1, 400, KORVEL_ANSWER_APPEND},
    {"a part of the rest", {206, 1, 100, "bytes 400-499/1000"}, 1, 400, KORVEL_ANSWER_APPEND},
    {"a range starting earlier", {206, 1, 700, "bytes 300-999/1000"}, 1, 400, KORVEL_ANSWER_WHOLE_AGAIN},
    {"a range starting later", {206, 1, 500, "bytes 500-999/1000"}, 1, 400, KORVEL_ANSWER_WHOLE_AGAIN},
    {"a range beyond the signed size", {206, 0, 0, "bytes 400-1000/*"}, 1, 400, KORVEL_ANSWER_WHOLE_AGAIN},
    {"a length that is not the range's", {206, 1, 601, "bytes 400-999/1000"}, 1, 400, KORVEL_ANSWER_WHOLE_AGAIN},
    {"a range of another whole", {206, 1, 600, "bytes 400-999/1001"}, 1, 400, KORVEL_ANSWER_SIZE_DIFFERS},
    {"a 206 without Content-Range", {206, 1, 600, nullptr}, 1, 400, KORVEL_ANSWER_WHOLE_AGAIN},
    {"a 206 with a malformed Content-Range", {206, 1, 600, "bytes 400-999"}, 1, 400, KORVEL_ANSWER_WHOLE_AGAIN},
    {"a 206 to a request for the whole", {206, 1, 1000, "bytes 0-999/1000"}, 0, 0, KORVEL_ANSWER_FAIL},
    {"416 on a complete file", {416, 0, 0, nullptr}, 1, Size, KORVEL_ANSWER_COMPLETE},
    {"416 on a partial file", {416, 0, 0, nullptr}, 1, 400, KORVEL_ANSWER_WHOLE_AGAIN},
    {"416 without a range asked", {416, 0, 0, nullptr}, 0, 0, KORVEL_ANSWER_FAIL},
    {"404", {404, 1, 10, nullptr}, 0, 0, KORVEL_ANSWER_FAIL},
    {"403 on a range", {403, 1, 10, nullptr}, 1, 400, KORVEL_ANSWER_FAIL},
    {"429", {429, 0, 0, nullptr}, 0, 0, KORVEL_ANSWER_FAIL},
    {"204", {204, 0, 0, nullptr}, 0, 0, KORVEL_ANSWER_FAIL},
    {"304", {304, 0, 0, nullptr}, 0, 0, KORVEL_ANSWER_FAIL},
    {"500", {500, 1, 10, nullptr}, 0, 0, KORVEL_ANSWER_RETRY},
    {"503 on a range", {503, 0, 0, nullptr}, 1, 400, KORVEL_ANSWER_RETRY},
    {"599", {599, 0, 0, nullptr}, 0, 0, KORVEL_ANSWER_RETRY},
    {"600", {600, 0, 0, nullptr}, 0, 0, KORVEL_ANSWER_FAIL},
};

TEST(Response, EachAnswerHasItsAction)
{
    for (const AnswerCase& row : AnswerCases)
        EXPECT_EQ(KorvelJudgeAnswer(&row.answer, row.rangeAsked, row.have, Size), row.expected) << row.what;
}

struct EndCase {
    const char* what;
    KorvelAnswer answer;
    unsigned long long received, have;
    KorvelBodyEnd expected;
};

const EndCase EndCases[] = {
    {"all of the whole file", {200, 1, Size, nullptr}, Size, Size, KORVEL_BODY_COMPLETE},
    {"all of the rest", {206, 1, 600, nullptr}, 600, Size, KORVEL_BODY_COMPLETE},
    {"all without a length", {200, 0, 0, nullptr}, Size, Size, KORVEL_BODY_COMPLETE},
    {"cut before the announced length", {200, 1, Size, nullptr}, 999, 999, KORVEL_BODY_CUT},
    {"cut without a length", {200, 0, 0, nullptr}, 10, 10, KORVEL_BODY_CUT},
    {"nothing at all", {200, 1, Size, nullptr}, 0, 0, KORVEL_BODY_CUT},
    {"a whole part, the file still short", {206, 1, 100, nullptr}, 100, 500, KORVEL_BODY_CUT},
    {"one byte more than signed", {200, 0, 0, nullptr}, Size + 1, Size + 1, KORVEL_BODY_TOO_LARGE},
};

TEST(Response, TheEndOfABodyIsComparedWithTheLengthAndTheSize)
{
    for (const EndCase& row : EndCases)
        EXPECT_EQ(KorvelJudgeBodyEnd(&row.answer, row.received, row.have, Size), row.expected) << row.what;
}

TEST(Response, PausesGrowAndSpreadByJitter)
{
    const unsigned nominal[KORVEL_RETRIES] = {1000, 2000, 4000};
    for (unsigned retry = 1; retry <= KORVEL_RETRIES; ++retry) {
        const unsigned base = nominal[retry - 1];
        EXPECT_EQ(KorvelRetryPauseMs(retry, 0), base * 3 / 4) << retry;
        EXPECT_EQ(KorvelRetryPauseMs(retry, 32768), base) << retry;
        EXPECT_EQ(KorvelRetryPauseMs(retry, 65535), base * 5 / 4 - 1) << retry;
    }
    // The three pauses together stay well within a user's patience.
    unsigned longest = 0;
    for (unsigned retry = 1; retry <= KORVEL_RETRIES; ++retry)
        longest += KorvelRetryPauseMs(retry, 65535);
    EXPECT_LT(longest, 9000u);
}

} // namespace
