/* The Content-Range header of a 206 answer: which bytes of which whole the body holds. */
#ifndef KORVEL_CONTENT_RANGE_H
#define KORVEL_CONTENT_RANGE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KorvelContentRange {
    unsigned long long first, last; /* the body's first and last byte in the whole, both included */
    unsigned long long total;       /* the size of the whole */
    int totalKnown;                 /* 0 for "*" */
} KorvelContentRange;

/* Reads "bytes FIRST-LAST/TOTAL", or with "*" for TOTAL (decimal, FIRST <= LAST < TOTAL); 0 for any
 * other text, a number too large included. */
int KorvelParseContentRange(const char* text, KorvelContentRange* range);

#ifdef __cplusplus
}
#endif

#endif
