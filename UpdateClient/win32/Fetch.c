#include "Fetch.h"

#include "RetryPause.h"

#include <stdio.h>
#include <string.h>

#define PIECE_SIZE 65536u

typedef enum Outcome {
    OUTCOME_DONE,      /* fetch->status is the result */
    OUTCOME_RETRY,     /* a network failure: try again after a pause */
    OUTCOME_AGAIN      /* ask again at once, for the whole file */
} Outcome;

static int Cancelled(const KorvelFetch* fetch)
{
    return WaitForSingleObject(fetch->cancelled, 0) == WAIT_OBJECT_0;
}

static void Publish(KorvelFetch* fetch, int startedOver)
{
    EnterCriticalSection(&fetch->lock);
    fetch->have = startedOver ? 0 : fetch->partial.have;
    fetch->generation += startedOver ? 1 : 0;
    LeaveCriticalSection(&fetch->lock);
}

static Outcome Done(KorvelFetch* fetch, KorvelStatus status)
{
    fetch->status = status;
    return OUTCOME_DONE;
}

/* Never reads beyond the signed size: one byte more than is missing tells a larger file. */
static Outcome ReadBody(KorvelFetch* fetch, unsigned char* piece)
{
    const KorvelAnswer* answer = &fetch->http.answer;
    unsigned long long received = 0;
    DWORD got = 0;
    for (;;) {
        const unsigned long long missing = fetch->size - fetch->partial.have;
        const DWORD wanted = missing + 1 < PIECE_SIZE ? (DWORD)(missing + 1) : PIECE_SIZE;
        if (!KorvelHttpRead(&fetch->http, piece, wanted, &got))
            return Cancelled(fetch) ? Done(fetch, KORVEL_CANCELLED) : OUTCOME_RETRY;
        if (Cancelled(fetch))
            return Done(fetch, KORVEL_CANCELLED);
        if (got == 0)
            break;
        received += got;
        if (got > missing) {
            KorvelAppendToPartialDownload(&fetch->partial, piece, (DWORD)missing);
            return Done(fetch, KORVEL_CHECKSUM_MISMATCH);
        }
        if (!KorvelAppendToPartialDownload(&fetch->partial, piece, got))
            return Done(fetch, KORVEL_WRITE_FAILED);
        Publish(fetch, 0);
    }
    switch (KorvelJudgeBodyEnd(answer, received, fetch->partial.have, fetch->size)) {
    case KORVEL_BODY_COMPLETE:
        return Done(fetch, KORVEL_OK);
    case KORVEL_BODY_TOO_LARGE:
        return Done(fetch, KORVEL_CHECKSUM_MISMATCH);
    default:
        return OUTCOME_RETRY;
    }
}

static Outcome Follow(KorvelFetch* fetch, int rangeAsked, unsigned char* piece)
{
    switch (KorvelJudgeAnswer(&fetch->http.answer, rangeAsked, fetch->partial.have, fetch->size)) {
    case KORVEL_ANSWER_APPEND:
        return ReadBody(fetch, piece);
    case KORVEL_ANSWER_START_OVER:
        /* Announced before the file is emptied, so that a reader never takes new bytes for old. */
        Publish(fetch, 1);
        if (!KorvelRestartPartialDownload(&fetch->partial, fetch->http.validator))
            return Done(fetch, KORVEL_WRITE_FAILED);
        Publish(fetch, 0);
        return ReadBody(fetch, piece);
    case KORVEL_ANSWER_WHOLE_AGAIN:
        return OUTCOME_AGAIN;
    case KORVEL_ANSWER_COMPLETE:
        return Done(fetch, KORVEL_OK);
    case KORVEL_ANSWER_SIZE_DIFFERS:
        return Done(fetch, KORVEL_CHECKSUM_MISMATCH);
    case KORVEL_ANSWER_RETRY:
        return OUTCOME_RETRY;
    default:
        return Done(fetch, KORVEL_NETWORK_FAILED);
    }
}

/* One request: the rest of the file when part of it is here (unless whole), else all of it. */
static Outcome Request(KorvelFetch* fetch, int whole, unsigned char* piece)
{
    char headers[2 * KORVEL_HTTP_HEADER_SIZE];
    const int rangeAsked = !whole && fetch->partial.have > 0;
    KorvelHttpResult result;
    Outcome outcome;
    headers[0] = '\0';
    if (rangeAsked) {
        snprintf(headers, sizeof headers, "Range: bytes=%llu-", fetch->partial.have);
        /* Only the same bytes continue the file; a server whose file changed sends it whole. */
        if (fetch->partial.validator[0] != '\0')
            snprintf(headers + strlen(headers), sizeof headers - strlen(headers), "\r\nIf-Range: %s",
                     fetch->partial.validator);
    }
    result = KorvelHttpGet(&fetch->http, fetch->url, rangeAsked ? headers : NULL);
    if (Cancelled(fetch))
        outcome = Done(fetch, KORVEL_CANCELLED);
    else if (result == KORVEL_HTTP_RETRYABLE)
        outcome = OUTCOME_RETRY;
    else if (result == KORVEL_HTTP_REFUSED)
        outcome = Done(fetch, KORVEL_NETWORK_FAILED);
    else
        outcome = Follow(fetch, rangeAsked, piece);
    EnterCriticalSection(&fetch->lock);
    KorvelHttpClose(&fetch->http);
    LeaveCriticalSection(&fetch->lock);
    return outcome;
}

/* Tries up to KORVEL_RETRIES more times after network failures; a try that brought bytes starts
 * the count afresh. A range answer that does not fit the file is asked for again whole, once. */
static KorvelStatus FetchWithRetries(KorvelFetch* fetch, unsigned char* piece)
{
    unsigned retry = 0;
    int whole = 0;
    for (;;) {
        const unsigned long long before = fetch->partial.have;
        const Outcome outcome = Request(fetch, whole, piece);
        if (outcome == OUTCOME_DONE)
            return fetch->status;
        if (outcome == OUTCOME_AGAIN) {
            if (whole)
                return KORVEL_NETWORK_FAILED;
            whole = 1;
            continue;
        }
        if (fetch->partial.have > before)
            retry = 0;
        if (++retry > KORVEL_RETRIES)
            return KORVEL_NETWORK_FAILED;
        if (!KorvelPauseBeforeRetry(retry, fetch->cancelled))
            return KORVEL_CANCELLED;
    }
}

DWORD WINAPI KorvelRunFetch(void* argument)
{
    KorvelFetch* fetch = (KorvelFetch*)argument;
    unsigned char* piece = (unsigned char*)HeapAlloc(GetProcessHeap(), 0, PIECE_SIZE);
    fetch->status = piece != NULL ? FetchWithRetries(fetch, piece) : KORVEL_WRITE_FAILED;
    /* Bytes that arrived stay for the next call, on disk. */
    if (!FlushFileBuffers(fetch->partial.file) && fetch->status == KORVEL_OK)
        fetch->status = KORVEL_WRITE_FAILED;
    HeapFree(GetProcessHeap(), 0, piece);
    return 0;
}

void KorvelFetchState(KorvelFetch* fetch, unsigned long long* have, unsigned* generation)
{
    EnterCriticalSection(&fetch->lock);
    *have = fetch->have;
    *generation = fetch->generation;
    LeaveCriticalSection(&fetch->lock);
}

void KorvelCancelFetch(KorvelFetch* fetch)
{
    SetEvent(fetch->cancelled);
    EnterCriticalSection(&fetch->lock);
    if (fetch->http.request != NULL)
        WinHttpCloseHandle(fetch->http.request);
    fetch->http.request = NULL;
    LeaveCriticalSection(&fetch->lock);
}
