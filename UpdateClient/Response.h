/* What a download does with each answer of the server, and how long it pauses before it tries
 * again. Pure functions, so that every answer a server can give is tested on any host. */
#ifndef KORVEL_RESPONSE_H
#define KORVEL_RESPONSE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Tries of one request after its first, within one call. */
#define KORVEL_RETRIES 3

/* An answer's headers, as far as a download needs them. */
typedef struct KorvelAnswer {
    unsigned status;                /* the HTTP status code */
    int hasLength;                  /* a Content-Length came */
    unsigned long long length;      /* its value */
    const char* contentRange;       /* the Content-Range header, null when none came */
} KorvelAnswer;

typedef enum KorvelAnswerAction {
    KORVEL_ANSWER_APPEND,       /* a 206 that continues the partial file exactly where it ends */
    KORVEL_ANSWER_START_OVER,   /* a 200: the whole file, written from its start */
    KORVEL_ANSWER_WHOLE_AGAIN,  /* the range answer does not fit the partial file: ask again without a range */
    KORVEL_ANSWER_COMPLETE,     /* a 416 to a range beginning at the end of the whole file: nothing is missing */
    KORVEL_ANSWER_SIZE_DIFFERS, /* the server's file has another size than the signed one */
    KORVEL_ANSWER_RETRY,        /* a server error (5xx): worth trying again */
    KORVEL_ANSWER_FAIL          /* any other answer: an HTTP error that trying again will not mend */
} KorvelAnswerAction;

/* have: the bytes of the partial file; size: the signed size; rangeAsked: the request asked for the
 * bytes from have on (with If-Range). */
KorvelAnswerAction KorvelJudgeAnswer(const KorvelAnswer* answer, int rangeAsked, unsigned long long have,
                                     unsigned long long size);

typedef enum KorvelBodyEnd {
    KORVEL_BODY_COMPLETE,  /* the file has its signed size */
    KORVEL_BODY_CUT,       /* fewer bytes than announced or than signed: the connection was cut */
    KORVEL_BODY_TOO_LARGE  /* more bytes than the signed size */
} KorvelBodyEnd;

/* Judges a body that ended: received of this answer's announced length (when it had one), and the
 * file's bytes now against the signed size. */
KorvelBodyEnd KorvelJudgeBodyEnd(const KorvelAnswer* answer, unsigned long long received,
                                 unsigned long long have, unsigned long long size);

/* The pause in milliseconds before try number retry (1 to KORVEL_RETRIES): about 1, 2 and 4 s,
 * each between three quarters and five quarters of that by jitter (0 to 65535), so that many
 * machines that failed together do not come back together. */
unsigned KorvelRetryPauseMs(unsigned retry, unsigned jitter);

#ifdef __cplusplus
}
#endif

#endif
