#include "FollowingHash.h"

#include <string.h>

#define PIECE_SIZE (1u << 20)

static int NewHash(KorvelFollowingHash* following)
{
    if (following->hash != NULL)
        BCryptDestroyHash(following->hash);
    following->hash = NULL;
    following->hashed = 0;
    return BCRYPT_SUCCESS(BCryptCreateHash(following->algorithm, &following->hash, NULL, 0, NULL, 0, 0));
}

int KorvelStartFollowing(KorvelFollowingHash* following, const wchar_t* path)
{
    memset(following, 0, sizeof *following);
    following->failed = 1;
    /* Sharing writing with the fetch's handle, which in turn shares only reading with anyone. */
    following->reader = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    following->piece = (unsigned char*)HeapAlloc(GetProcessHeap(), 0, PIECE_SIZE);
    if (following->reader == INVALID_HANDLE_VALUE || following->piece == NULL ||
        !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&following->algorithm, BCRYPT_SHA256_ALGORITHM, NULL, 0)) ||
        !NewHash(following))
        return 0;
    following->failed = 0;
    return 1;
}

/* Reads count bytes at the hashed offset; they count only if the fetch did not start over meanwhile. */
static int HashPiece(KorvelFollowingHash* following, KorvelFetch* fetch, DWORD count)
{
    LARGE_INTEGER at;
    DWORD got = 0;
    unsigned long long have;
    unsigned generation;
    at.QuadPart = (LONGLONG)following->hashed;
    if (!SetFilePointerEx(following->reader, at, NULL, FILE_BEGIN) ||
        !ReadFile(following->reader, following->piece, count, &got, NULL))
        return 0;
    KorvelFetchState(fetch, &have, &generation);
    if (generation != following->generation || got != count)
        return 1;
    if (!BCRYPT_SUCCESS(BCryptHashData(following->hash, following->piece, got, 0)))
        return 0;
    following->hashed += got;
    return 1;
}

int KorvelFollowFetch(KorvelFollowingHash* following, KorvelFetch* fetch)
{
    unsigned long long have;
    unsigned generation;
    unsigned long long before;
    DWORD count;
    if (following->failed)
        return 0;
    KorvelFetchState(fetch, &have, &generation);
    if (generation != following->generation) {
        following->generation = generation;
        if (!NewHash(following)) {
            following->failed = 1;
            return 0;
        }
    }
    if (have <= following->hashed)
        return 0;
    count = have - following->hashed < PIECE_SIZE ? (DWORD)(have - following->hashed) : PIECE_SIZE;
    before = following->hashed;
    if (!HashPiece(following, fetch, count)) {
        following->failed = 1;
        return 0;
    }
    return following->hashed > before;
}

int KorvelFinishFollowing(KorvelFollowingHash* following, KorvelFetch* fetch, unsigned char digest[KORVEL_SHA256_SIZE])
{
    unsigned long long have;
    unsigned generation;
    while (KorvelFollowFetch(following, fetch))
        ;
    KorvelFetchState(fetch, &have, &generation);
    return !following->failed && generation == following->generation && following->hashed == have &&
           BCRYPT_SUCCESS(BCryptFinishHash(following->hash, digest, KORVEL_SHA256_SIZE, 0));
}

void KorvelStopFollowing(KorvelFollowingHash* following)
{
    if (following->reader != INVALID_HANDLE_VALUE && following->reader != NULL)
        CloseHandle(following->reader);
    if (following->hash != NULL)
        BCryptDestroyHash(following->hash);
    if (following->algorithm != NULL)
        BCryptCloseAlgorithmProvider(following->algorithm, 0);
    if (following->piece != NULL)
        HeapFree(GetProcessHeap(), 0, following->piece);
    memset(following, 0, sizeof *following);
    following->reader = INVALID_HANDLE_VALUE;
}
