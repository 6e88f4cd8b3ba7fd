#include "KorvelUpdate.h"

#include "Checksum.h"
#include "DeliverDownload.h"
#include "Feed.h"
#include "Fetch.h"
#include "FollowingHash.h"

#include <string.h>

/* The callback is called this often at most, and a cancel is acted on within this time. */
#define PROGRESS_INTERVAL_MS 100
/* How long a cancel waits for the fetch to let go of the partial file. */
#define CANCEL_WAIT_MS 500

static int ValidRelease(const KorvelRelease* release)
{
    unsigned char digest[KORVEL_SHA256_SIZE];
    uint16_t version[4];
    return release != NULL && memchr(release->sha256, '\0', sizeof release->sha256) != NULL &&
           KorvelParseSha256(release->sha256, digest) && release->size > 0 &&
           memchr(release->version, '\0', sizeof release->version) != NULL &&
           KorvelParseVersion(release->version, version) &&
           memchr(release->fileUrl, '\0', sizeof release->fileUrl) != NULL &&
           KorvelUrlSchemeOf(release->fileUrl) != KORVEL_URL_UNSUPPORTED;
}

/* The fetch is shared with its thread until both let go; a cancelled call may return first. */
typedef struct SharedFetch {
    volatile LONG holders;
    KorvelFetch fetch;
} SharedFetch;

static void LetGo(SharedFetch* shared)
{
    if (InterlockedDecrement(&shared->holders) != 0)
        return;
    /* An empty partial file is no help to a later call. */
    if (shared->fetch.partial.file != INVALID_HANDLE_VALUE && shared->fetch.partial.have == 0) {
        KorvelClosePartialDownload(&shared->fetch.partial, 0);
        KorvelRemovePartialDownload(&shared->fetch.partial);
    }
    KorvelFreePartialDownload(&shared->fetch.partial);
    if (shared->fetch.http.session != NULL)
        WinHttpCloseHandle(shared->fetch.http.session);
    DeleteCriticalSection(&shared->fetch.lock);
    CloseHandle(shared->fetch.cancelled);
    HeapFree(GetProcessHeap(), 0, shared);
}

static DWORD WINAPI RunShared(void* argument)
{
    SharedFetch* shared = (SharedFetch*)argument;
    KorvelRunFetch(&shared->fetch);
    LetGo(shared);
    return 0;
}

static SharedFetch* NewFetch(const KorvelRelease* release)
{
    SharedFetch* shared = (SharedFetch*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *shared);
    if (shared == NULL)
        return NULL;
    shared->holders = 1;
    strcpy(shared->fetch.url, release->fileUrl);
    shared->fetch.size = release->size;
    InitializeCriticalSection(&shared->fetch.lock);
    shared->fetch.cancelled = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (shared->fetch.cancelled == NULL || !KorvelNamePartialDownload(&shared->fetch.partial, release->sha256) ||
        !KorvelOpenPartialDownload(&shared->fetch.partial, release->size)) {
        LetGo(shared);
        return NULL;
    }
    shared->fetch.have = shared->fetch.partial.have;
    return shared;
}

static unsigned long long Received(KorvelFetch* fetch)
{
    unsigned long long have;
    unsigned generation;
    KorvelFetchState(fetch, &have, &generation);
    return have;
}

/* Runs the fetch on its own thread while this one hashes what arrives and reports progress at most
 * every PROGRESS_INTERVAL_MS; KORVEL_CANCELLED when the callback asks. */
static KorvelStatus FetchReporting(SharedFetch* shared, KorvelFollowingHash* following, KorvelProgress progress,
                                   void* context)
{
    KorvelFetch* fetch = &shared->fetch;
    DWORD reported = GetTickCount();
    HANDLE thread;
    shared->holders = 2;
    thread = CreateThread(NULL, 0, RunShared, shared, 0, NULL);
    if (thread == NULL) {
        shared->holders = 1;
        return KORVEL_WRITE_FAILED;
    }
    for (;;) {
        const DWORD pause = KorvelFollowFetch(following, fetch) ? 0 : 20;
        if (WaitForSingleObject(thread, pause) != WAIT_TIMEOUT)
            break;
        if (GetTickCount() - reported < PROGRESS_INTERVAL_MS)
            continue;
        reported = GetTickCount();
        if (progress != NULL && progress(Received(fetch), fetch->size, context) != 0) {
            KorvelCancelFetch(fetch);
            WaitForSingleObject(thread, CANCEL_WAIT_MS);
            CloseHandle(thread);
            return KORVEL_CANCELLED;
        }
    }
    CloseHandle(thread);
    if (progress != NULL && progress(Received(fetch), fetch->size, context) != 0 && fetch->status == KORVEL_OK)
        return KORVEL_CANCELLED;
    return fetch->status;
}

static KorvelStatus DownloadShared(SharedFetch* shared, const KorvelRelease* release, KorvelProgress progress,
                                   void* context)
{
    KorvelFollowingHash following;
    unsigned char digest[KORVEL_SHA256_SIZE];
    int hashed = 0;
    KorvelStatus status;
    KorvelStartFollowing(&following, shared->fetch.partial.path);
    status = FetchReporting(shared, &following, progress, context);
    if (status == KORVEL_OK)
        hashed = KorvelFinishFollowing(&following, &shared->fetch, digest);
    /* Let go of the file before it is renamed. */
    KorvelStopFollowing(&following);
    if (status == KORVEL_OK)
        return KorvelDeliverDownload(&shared->fetch.partial, release, hashed ? digest : NULL);
    if (status == KORVEL_CHECKSUM_MISMATCH) {
        KorvelClosePartialDownload(&shared->fetch.partial, 0);
        KorvelRemovePartialDownload(&shared->fetch.partial);
    }
    return status;
}

KorvelStatus KorvelDownloadUpdate(const KorvelRelease* release, KorvelProgress progress, void* context)
{
    SharedFetch* shared;
    KorvelStatus status;
    if (!ValidRelease(release))
        return KORVEL_BAD_ARGUMENT;
    shared = NewFetch(release);
    if (shared == NULL)
        return KORVEL_WRITE_FAILED;
    shared->fetch.http.session = KorvelHttpOpenSession();
    status = shared->fetch.http.session != NULL ? DownloadShared(shared, release, progress, context)
                                                : KORVEL_NETWORK_FAILED;
    LetGo(shared);
    return status;
}
