#include "Response.h"

#include "ContentRange.h"

static KorvelAnswerAction JudgeWhole(const KorvelAnswer* answer, unsigned long long size)
{
    if (answer->hasLength && answer->length != size)
        return KORVEL_ANSWER_SIZE_DIFFERS;
    return KORVEL_ANSWER_START_OVER;
}

static KorvelAnswerAction JudgePart(const KorvelAnswer* answer, unsigned long long have, unsigned long long size)
{
    KorvelContentRange range;
    if (answer->contentRange == 0 || !KorvelParseContentRange(answer->contentRange, &range))
        return KORVEL_ANSWER_WHOLE_AGAIN;
    if (range.totalKnown && range.total != size)
        return KORVEL_ANSWER_SIZE_DIFFERS;
    if (range.first != have || range.last >= size ||
        (answer->hasLength && answer->length != range.last - range.first + 1))
        return KORVEL_ANSWER_WHOLE_AGAIN;
    return KORVEL_ANSWER_APPEND;
}

KorvelAnswerAction KorvelJudgeAnswer(const KorvelAnswer* answer, int rangeAsked, unsigned long long have,
                                     unsigned long long size)
{
    switch (answer->status) {
    case 200:
        return JudgeWhole(answer, size);
    case 206:
        return rangeAsked ? JudgePart(answer, have, size) : KORVEL_ANSWER_FAIL;
    case 416:
        if (!rangeAsked)
            return KORVEL_ANSWER_FAIL;
        return have == size ? KORVEL_ANSWER_COMPLETE : KORVEL_ANSWER_WHOLE_AGAIN;
    default:
        return answer->status >= 500 && answer->status <= 599 ? KORVEL_ANSWER_RETRY : KORVEL_ANSWER_FAIL;
    }
}

KorvelBodyEnd KorvelJudgeBodyEnd(const KorvelAnswer* answer, unsigned long long received,
                                 unsigned long long have, unsigned long long size)
{
    if (have > size)
        return KORVEL_BODY_TOO_LARGE;
    if ((answer->hasLength && received < answer->length) || have < size)
        return KORVEL_BODY_CUT;
    return KORVEL_BODY_COMPLETE;
}

unsigned KorvelRetryPauseMs(unsigned retry, unsigned jitter)
{
    const unsigned base = 1000u << (retry - 1);
    return base * 3 / 4 + (unsigned)((unsigned long long)base * (jitter & 0xffffu) / 2 / 65536);
}
