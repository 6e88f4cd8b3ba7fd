#include "FileHash.h"

#include <bcrypt.h>

/* Room for the hash object; SHA-256's is a few hundred bytes on every Windows version. */
#define HASH_OBJECT_SIZE 1024

static int HashAll(BCRYPT_HASH_HANDLE hash, HANDLE file, unsigned char* buffer, DWORD bufferSize)
{
    DWORD got = 0;
    LARGE_INTEGER start;
    start.QuadPart = 0;
    if (!SetFilePointerEx(file, start, NULL, FILE_BEGIN))
        return 0;
    for (;;) {
        if (!ReadFile(file, buffer, bufferSize, &got, NULL))
            return 0;
        if (got == 0)
            return 1;
        if (!BCRYPT_SUCCESS(BCryptHashData(hash, buffer, got, 0)))
            return 0;
    }
}

static int HashWith(BCRYPT_ALG_HANDLE algorithm, HANDLE file, unsigned char* buffer, DWORD bufferSize,
                    unsigned char digest[KORVEL_SHA256_SIZE])
{
    /* Aligned for the provider's use. */
    union {
        unsigned char bytes[HASH_OBJECT_SIZE];
        ULONGLONG align;
    } object;
    DWORD objectSize = 0, got = 0;
    BCRYPT_HASH_HANDLE hash = NULL;
    int done;
    if (!BCRYPT_SUCCESS(BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH, (PUCHAR)&objectSize, sizeof objectSize,
                                          &got, 0)) ||
        objectSize > sizeof object.bytes)
        return 0;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, object.bytes, objectSize, NULL, 0, 0)))
        return 0;
    done = HashAll(hash, file, buffer, bufferSize) &&
           BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, KORVEL_SHA256_SIZE, 0));
    BCryptDestroyHash(hash);
    return done;
}

int KorvelHashFile(HANDLE file, unsigned char* buffer, DWORD bufferSize, unsigned char digest[KORVEL_SHA256_SIZE])
{
    BCRYPT_ALG_HANDLE algorithm = NULL;
    int done;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, NULL, 0)))
        return 0;
    done = HashWith(algorithm, file, buffer, bufferSize, digest);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return done;
}
