#include "Http.h"

#include <stdlib.h>
#include <string.h>

#define MAX_REDIRECTS 10
#define CONNECT_TIMEOUT_MS 15000
#define SILENCE_TIMEOUT_MS 30000

/* The proxy the user's system names: automatic detection and configuration scripts where Windows
 * offers them to WinHTTP (8.1 on), else the user's fixed proxy, else WinHTTP's own setting. */
static HINTERNET OpenWithSystemProxy(void)
{
    static const wchar_t agent[] = L"Korvel8-Update/1";
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user;
    HINTERNET session = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (session != NULL)
        return session;
    memset(&user, 0, sizeof user);
    if (WinHttpGetIEProxyConfigForCurrentUser(&user) && user.lpszProxy != NULL)
        session = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, user.lpszProxy,
                              user.lpszProxyBypass != NULL ? user.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS, 0);
    GlobalFree(user.lpszProxy);
    GlobalFree(user.lpszProxyBypass);
    GlobalFree(user.lpszAutoConfigUrl);
    if (session == NULL)
        session = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    return session;
}

HINTERNET KorvelHttpOpenSession(void)
{
    HINTERNET session = OpenWithSystemProxy();
    if (session != NULL &&
        !WinHttpSetTimeouts(session, CONNECT_TIMEOUT_MS, CONNECT_TIMEOUT_MS, SILENCE_TIMEOUT_MS, SILENCE_TIMEOUT_MS)) {
        WinHttpCloseHandle(session);
        session = NULL;
    }
    return session;
}

void KorvelHttpClose(KorvelHttpRequest* request)
{
    if (request->request != NULL)
        WinHttpCloseHandle(request->request);
    if (request->connection != NULL)
        WinHttpCloseHandle(request->connection);
    request->request = request->connection = NULL;
}

/* URLs and headers are ASCII: each character widens as it is. */
static void Widen(const char* text, wchar_t* wide, size_t capacity)
{
    size_t i;
    for (i = 0; text[i] != '\0' && i + 1 < capacity; ++i)
        wide[i] = (wchar_t)(unsigned char)text[i];
    wide[i] = L'\0';
}

/* Reads a header as ASCII into out; "" when it did not come or does not fit. */
static void QueryHeader(HINTERNET request, DWORD header, char* out, DWORD capacity)
{
    wchar_t wide[KORVEL_URL_SIZE];
    DWORD size = sizeof wide, i;
    out[0] = '\0';
    if (!WinHttpQueryHeaders(request, header, WINHTTP_HEADER_NAME_BY_INDEX, wide, &size, WINHTTP_NO_HEADER_INDEX))
        return;
    size /= sizeof(wchar_t);
    if (size >= capacity)
        return;
    for (i = 0; i < size; ++i)
        out[i] = wide[i] < 128 ? (char)wide[i] : '?';
    out[size] = '\0';
}

/* A decimal number of up to 19 digits, the whole text. */
static int ParseLength(const char* text, unsigned long long* value)
{
    size_t i;
    *value = 0;
    for (i = 0; text[i] >= '0' && text[i] <= '9'; ++i) {
        if (i == 19)
            return 0;
        *value = *value * 10 + (unsigned)(text[i] - '0');
    }
    return i > 0 && text[i] == '\0';
}

static void ReadAnswer(KorvelHttpRequest* request)
{
    char text[KORVEL_HTTP_HEADER_SIZE];
    DWORD status = 0, size = sizeof status;
    KorvelAnswer* answer = &request->answer;
    memset(answer, 0, sizeof *answer);
    WinHttpQueryHeaders(request->request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    answer->status = status;
    QueryHeader(request->request, WINHTTP_QUERY_CONTENT_LENGTH, text, sizeof text);
    answer->hasLength = ParseLength(text, &answer->length);
    QueryHeader(request->request, WINHTTP_QUERY_CONTENT_RANGE, request->contentRange, sizeof request->contentRange);
    answer->contentRange = request->contentRange[0] != '\0' ? request->contentRange : NULL;
    /* A weak ETag cannot make a range request conditional; the modification time then can. */
    QueryHeader(request->request, WINHTTP_QUERY_ETAG, request->validator, sizeof request->validator);
    if (request->validator[0] == '\0' || strncmp(request->validator, "W/", 2) == 0)
        QueryHeader(request->request, WINHTTP_QUERY_LAST_MODIFIED, request->validator, sizeof request->validator);
}

/* A certificate that is not trusted, or a secure channel that cannot be agreed (Wine's answer to an
 * untrusted certificate), stays so: trying again would only keep the user waiting. */
static KorvelHttpResult Failure(void)
{
    switch (GetLastError()) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_OPERATION_CANCELLED:
        return KORVEL_HTTP_REFUSED;
    default:
        return KORVEL_HTTP_RETRYABLE;
    }
}

/* One request without following redirects: the answer's headers read into request. */
static KorvelHttpResult Send(KorvelHttpRequest* request, const char* url, const char* headers)
{
    wchar_t wideUrl[KORVEL_URL_SIZE], host[KORVEL_URL_SIZE], wideHeaders[2 * KORVEL_HTTP_HEADER_SIZE];
    const DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS, silence = SILENCE_TIMEOUT_MS;
    URL_COMPONENTS parts;
    Widen(url, wideUrl, KORVEL_URL_SIZE);
    memset(&parts, 0, sizeof parts);
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = KORVEL_URL_SIZE;
    parts.dwUrlPathLength = (DWORD)-1;
    parts.dwExtraInfoLength = (DWORD)-1;
    if (!WinHttpCrackUrl(wideUrl, 0, 0, &parts))
        return KORVEL_HTTP_REFUSED;
    /* The path and query run on to the end of the URL; a fragment was dropped before. */
    request->connection = WinHttpConnect(request->session, host, parts.nPort, 0);
    if (request->connection == NULL)
        return Failure();
    request->request = WinHttpOpenRequest(request->connection, L"GET", parts.lpszUrlPath, NULL, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    if (request->request == NULL)
        return Failure();
    WinHttpSetOption(request->request, WINHTTP_OPTION_DISABLE_FEATURE, (void*)&noRedirects, sizeof noRedirects);
    /* WinHttpSetTimeouts alone leaves the wait for the answer's headers unbounded. */
    WinHttpSetOption(request->request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, (void*)&silence, sizeof silence);
    if (headers != NULL)
        Widen(headers, wideHeaders, sizeof wideHeaders / sizeof wideHeaders[0]);
    if (!WinHttpSendRequest(request->request, headers != NULL ? wideHeaders : WINHTTP_NO_ADDITIONAL_HEADERS,
                            headers != NULL ? (DWORD)-1L : 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request->request, NULL))
        return Failure();
    ReadAnswer(request);
    return KORVEL_HTTP_ANSWERED;
}

static int IsRedirect(unsigned status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

KorvelHttpResult KorvelHttpGet(KorvelHttpRequest* request, const char* url, const char* headers)
{
    char location[KORVEL_URL_SIZE], next[KORVEL_URL_SIZE];
    int redirects;
    if (strlen(url) >= KORVEL_URL_SIZE)
        return KORVEL_HTTP_REFUSED;
    strcpy(request->url, url);
    for (redirects = 0;; ++redirects) {
        KorvelHttpResult result;
        KorvelHttpClose(request);
        result = Send(request, request->url, headers);
        if (result != KORVEL_HTTP_ANSWERED || !IsRedirect(request->answer.status))
            return result;
        QueryHeader(request->request, WINHTTP_QUERY_LOCATION, location, sizeof location);
        if (redirects == MAX_REDIRECTS || !KorvelResolveUrl(request->url, location, next) ||
            (KorvelUrlSchemeOf(request->url) == KORVEL_URL_HTTPS && KorvelUrlSchemeOf(next) != KORVEL_URL_HTTPS))
            return KORVEL_HTTP_REFUSED;
        strcpy(request->url, next);
    }
}

int KorvelHttpRead(KorvelHttpRequest* request, void* buffer, DWORD capacity, DWORD* got)
{
    *got = 0;
    return WinHttpReadData(request->request, buffer, capacity, got) != FALSE;
}
