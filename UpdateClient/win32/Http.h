/* GET requests over WinHTTP with the system's proxy settings, the time-outs of the update calls and
 * redirects followed here (at most 10, never from https to http). Synchronous: a request blocks its
 * thread; closing its handle from another thread ends a wait. */
#ifndef KORVEL_HTTP_H
#define KORVEL_HTTP_H

#include "FeedUrl.h"
#include "Response.h"

#include <windows.h>
#include <winhttp.h>

#define KORVEL_HTTP_HEADER_SIZE 256

typedef enum KorvelHttpResult {
    KORVEL_HTTP_ANSWERED,   /* an answer's headers arrived (any status but a followed redirect) */
    KORVEL_HTTP_RETRYABLE,  /* no connection, a time-out or a reset: worth trying again */
    KORVEL_HTTP_REFUSED     /* too many redirects, one from https to http, an address that cannot be
                               used, or a server whose certificate is not trusted */
} KorvelHttpResult;

typedef struct KorvelHttpRequest {
    HINTERNET session, connection, request;
    char url[KORVEL_URL_SIZE];                     /* the address that answered */
    KorvelAnswer answer;
    char contentRange[KORVEL_HTTP_HEADER_SIZE];
    char validator[KORVEL_HTTP_HEADER_SIZE];       /* a strong ETag, else Last-Modified; "" when none */
} KorvelHttpRequest;

/* Opens a session; 0 when WinHTTP cannot be had. */
HINTERNET KorvelHttpOpenSession(void);

/* Sends a GET for url with the extra header lines (CRLF-separated, may be null) and waits for the
 * answer's headers. request->session must be set; the connection and request handles it opens stay
 * open for reading the body until KorvelHttpClose. */
KorvelHttpResult KorvelHttpGet(KorvelHttpRequest* request, const char* url, const char* headers);

/* Reads up to capacity bytes of the body; *got 0 at its end. 0 when the connection fails. */
int KorvelHttpRead(KorvelHttpRequest* request, void* buffer, DWORD capacity, DWORD* got);

/* Closes the request and connection handles (not the session). */
void KorvelHttpClose(KorvelHttpRequest* request);

#endif
