/* The SHA-256 of a download computed on the caller's thread while the fetch writes it, so that the
 * check after the download does not read the whole file again. It reads through a handle of its
 * own what the fetch reports written; the fetch's handle lets no one else write meanwhile. */
#ifndef KORVEL_FOLLOWING_HASH_H
#define KORVEL_FOLLOWING_HASH_H

#include "Checksum.h"
#include "Fetch.h"

#include <windows.h>
#include <bcrypt.h>

typedef struct KorvelFollowingHash {
    HANDLE reader;
    BCRYPT_ALG_HANDLE algorithm;
    BCRYPT_HASH_HANDLE hash;
    unsigned long long hashed;   /* bytes from the start of the file */
    unsigned generation;         /* the fetch's start-over count these bytes belong to */
    unsigned char* piece;
    int failed;                  /* reading or hashing failed: the check hashes the file itself */
} KorvelFollowingHash;

/* Opens the partial file (already open for the fetch) for reading. 0 on failure, with failed set. */
int KorvelStartFollowing(KorvelFollowingHash* following, const wchar_t* path);

/* Hashes one more piece of what the fetch has written, starting afresh when it started over.
 * 1 when it hashed more bytes, 0 when it has caught up, met a piece that changed under it, or
 * failed. */
int KorvelFollowFetch(KorvelFollowingHash* following, KorvelFetch* fetch);

/* Hashes the rest once the fetch has ended; 1 with digest filled when every byte was hashed. */
int KorvelFinishFollowing(KorvelFollowingHash* following, KorvelFetch* fetch, unsigned char digest[KORVEL_SHA256_SIZE]);

void KorvelStopFollowing(KorvelFollowingHash* following);

#endif
