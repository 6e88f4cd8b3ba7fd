#include "KorvelUpdate.h"

#include "Feed.h"
#include "FeedUrl.h"
#include "FileVersion.h"
#include "Http.h"
#include "MachineBucket.h"
#include "RetryPause.h"
#include "Rollout.h"

#include <string.h>

typedef struct FetchedFeed {
    char text[KORVEL_FEED_MAX_SIZE + 1];
    size_t length;
    char url[KORVEL_URL_SIZE]; /* the address that answered, for File */
} FetchedFeed;

typedef enum Attempt { ATTEMPT_DONE, ATTEMPT_RETRY } Attempt;

/* Reads the body into feed, never more than one byte beyond the largest feed. */
static Attempt ReadBody(KorvelHttpRequest* request, FetchedFeed* feed, KorvelStatus* status)
{
    DWORD got = 0;
    feed->length = 0;
    do {
        if (!KorvelHttpRead(request, feed->text + feed->length, (DWORD)(sizeof feed->text - feed->length), &got))
            return ATTEMPT_RETRY;
        feed->length += got;
    } while (got != 0 && feed->length < sizeof feed->text);
    if (feed->length > KORVEL_FEED_MAX_SIZE) {
        *status = KORVEL_FEED_REJECTED;
        return ATTEMPT_DONE;
    }
    /* A connection closed early ends the body like a complete one. */
    if (request->answer.hasLength && feed->length < request->answer.length)
        return ATTEMPT_RETRY;
    *status = KORVEL_OK;
    return ATTEMPT_DONE;
}

static Attempt TryFetch(KorvelHttpRequest* request, const char* url, FetchedFeed* feed, KorvelStatus* status)
{
    const KorvelHttpResult result = KorvelHttpGet(request, url, NULL);
    *status = KORVEL_NETWORK_FAILED;
    if (result == KORVEL_HTTP_RETRYABLE)
        return ATTEMPT_RETRY;
    if (result == KORVEL_HTTP_REFUSED)
        return ATTEMPT_DONE;
    if (request->answer.status >= 500 && request->answer.status <= 599)
        return ATTEMPT_RETRY;
    if (request->answer.status != 200)
        return ATTEMPT_DONE;
    if (request->answer.hasLength && request->answer.length > KORVEL_FEED_MAX_SIZE) {
        *status = KORVEL_FEED_REJECTED;
        return ATTEMPT_DONE;
    }
    strcpy(feed->url, request->url);
    return ReadBody(request, feed, status);
}

static KorvelStatus FetchFeed(const char* url, FetchedFeed* feed)
{
    KorvelHttpRequest request;
    KorvelStatus status = KORVEL_NETWORK_FAILED;
    unsigned retry;
    memset(&request, 0, sizeof request);
    request.session = KorvelHttpOpenSession();
    if (request.session == NULL)
        return KORVEL_NETWORK_FAILED;
    for (retry = 0; retry <= KORVEL_RETRIES; ++retry) {
        if (retry > 0)
            KorvelPauseBeforeRetry(retry, NULL);
        if (TryFetch(&request, url, feed, &status) == ATTEMPT_DONE)
            break;
        status = KORVEL_NETWORK_FAILED;
    }
    KorvelHttpClose(&request);
    WinHttpCloseHandle(request.session);
    return status;
}

/* Asked for rightly: so that a wrong key or address is told apart from a network failure. */
static int ValidFeedArgument(const KorvelFeed* feed)
{
    unsigned char point[KORVEL_P256_POINT_SIZE];
    int i;
    if (feed == NULL || feed->url == NULL || feed->channel == NULL || feed->publicKeys == NULL ||
        feed->publicKeyCount <= 0 || KorvelUrlSchemeOf(feed->url) == KORVEL_URL_UNSUPPORTED)
        return 0;
    for (i = 0; i < feed->publicKeyCount; ++i) {
        if (feed->publicKeys[i] == NULL || !KorvelParsePublicKey(feed->publicKeys[i], point))
            return 0;
    }
    return 1;
}

/* Whether the accepted release is newer than the running version and reaches this machine now. */
static int Offered(const KorvelFeed* feed, const KorvelRelease* release, const uint16_t installed[4])
{
    uint16_t offered[4];
    if (!KorvelParseVersion(release->version, offered) || KorvelCompareVersions(offered, installed) <= 0)
        return 0;
    return KorvelRolloutOffers(release, feed->userAsked, KorvelMachineBucket(release->version), KorvelUnixNow());
}

KorvelStatus KorvelCheckForUpdate(const KorvelFeed* feed, KorvelRelease* release, int* available)
{
    FetchedFeed fetched;
    char fileUrl[KORVEL_URL_SIZE];
    uint16_t installed[4];
    KorvelStatus status;
    if (available != NULL)
        *available = 0;
    if (!ValidFeedArgument(feed) || release == NULL || available == NULL || !KorvelOwnFileVersion(installed))
        return KORVEL_BAD_ARGUMENT;
    status = FetchFeed(feed->url, &fetched);
    if (status == KORVEL_OK)
        status = KorvelReadFeed(fetched.text, fetched.length, feed->channel, feed->publicKeys, feed->publicKeyCount,
                                release);
    if (status == KORVEL_OK && !KorvelResolveUrl(fetched.url, release->fileUrl, fileUrl))
        status = KORVEL_FEED_REJECTED;
    if (status == KORVEL_OK)
        strcpy(release->fileUrl, fileUrl);
    if (status == KORVEL_OK)
        *available = Offered(feed, release, installed);
    return status;
}
