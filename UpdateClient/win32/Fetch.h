/* Fetching a release's file into its partial download, resuming and retrying; run on a thread of
 * its own so that the caller's thread stays free for progress and cancel. */
#ifndef KORVEL_FETCH_H
#define KORVEL_FETCH_H

#include "KorvelUpdate.h"
#include "PartialDownload.h"

#include <windows.h>

typedef struct KorvelFetch {
    /* Set before the fetch starts. */
    char url[KORVEL_URL_SIZE];
    unsigned long long size;
    KorvelPartialDownload partial;    /* open: the fetch writes through its handle */
    HANDLE cancelled;                 /* a manual-reset event, set to cancel */
    /* Shared with the caller's thread, under lock. */
    unsigned long long have;          /* the bytes in the partial file */
    unsigned generation;              /* how often the file was emptied to start over */
    CRITICAL_SECTION lock;            /* guards those, and the request handle against a cancel closing it */
    KorvelHttpRequest http;
    /* The result: KORVEL_OK with the whole file in the partial download, flushed, its handle still
     * open so that no one else can change it before it is checked and renamed. */
    KorvelStatus status;
} KorvelFetch;

/* Runs the fetch (a thread procedure; fetch is a KorvelFetch*). */
DWORD WINAPI KorvelRunFetch(void* fetch);

/* The bytes in the partial file so far and how often it started over, from another thread. */
void KorvelFetchState(KorvelFetch* fetch, unsigned long long* have, unsigned* generation);

/* Cancels from another thread: sets the event and ends a wait for the server at once. */
void KorvelCancelFetch(KorvelFetch* fetch);

#endif
