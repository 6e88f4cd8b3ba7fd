/* The partial download of a release beside the executable, "Korvel8-<the first 16 digits of its
 * SHA-256>.download", and the server's validator of its bytes (ETag or Last-Modified) in
 * "<that name>.validator", so that a later call can ask for the rest. */
#ifndef KORVEL_PARTIAL_DOWNLOAD_H
#define KORVEL_PARTIAL_DOWNLOAD_H

#include "Http.h"

#include <windows.h>

typedef struct KorvelPartialDownload {
    wchar_t* path;           /* on the process heap */
    wchar_t* validatorPath;
    HANDLE file;             /* open for reading and writing, sharing reads only */
    unsigned long long have; /* its size */
    char validator[KORVEL_HTTP_HEADER_SIZE];
} KorvelPartialDownload;

/* Names the release's partial file (sha256 already checked as 64 digits) and removes the partial
 * files of every other release. 0 when the paths cannot be had. */
int KorvelNamePartialDownload(KorvelPartialDownload* partial, const char* sha256);

/* Opens or creates it and reads its size and validator; one larger than the release's size is
 * emptied. 0 when it cannot be opened. */
int KorvelOpenPartialDownload(KorvelPartialDownload* partial, unsigned long long size);

/* Empties it and keeps validator ("" for none) with it, for a download from the start. */
int KorvelRestartPartialDownload(KorvelPartialDownload* partial, const char* validator);

/* Appends count bytes; 0 when the disk refuses them. */
int KorvelAppendToPartialDownload(KorvelPartialDownload* partial, const void* bytes, DWORD count);

/* Closes the file, flushed to disk first when flush. */
void KorvelClosePartialDownload(KorvelPartialDownload* partial, int flush);

/* Closes the file and lets go of the paths. */
void KorvelFreePartialDownload(KorvelPartialDownload* partial);

/* Removes the partial file and its validator (the file closed before). */
void KorvelRemovePartialDownload(const KorvelPartialDownload* partial);

#endif
