#include "FileHash.h"

struct FileSource {
    HANDLE file;
    unsigned char* buffer;
    DWORD bufferSize;
};

static int HashFileBytes(BCRYPT_HASH_HANDLE hash, void* source)
{
    const struct FileSource* from = (const struct FileSource*)source;
    DWORD got = 0;
    LARGE_INTEGER start;
    start.QuadPart = 0;
    if (!SetFilePointerEx(from->file, start, NULL, FILE_BEGIN))
        return 0;
    for (;;) {
        if (!ReadFile(from->file, from->buffer, from->bufferSize, &got, NULL))
            return 0;
        if (got == 0)
            return 1;
        if (!BCRYPT_SUCCESS(BCryptHashData(hash, from->buffer, got, 0)))
            return 0;
    }
}

int KorvelSha256Of(KorvelHashFeeder feed, void* source, unsigned char digest[KORVEL_SHA256_SIZE])
{
    BCRYPT_ALG_HANDLE algorithm = NULL;
    BCRYPT_HASH_HANDLE hash = NULL;
    int done = 0;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, NULL, 0)))
        return 0;
    /* With no buffer given, CNG keeps the hash object itself. */
    if (BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, NULL, 0, NULL, 0, 0))) {
        done = feed(hash, source) && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, KORVEL_SHA256_SIZE, 0));
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return done;
}

int KorvelHashFile(HANDLE file, unsigned char* buffer, DWORD bufferSize, unsigned char digest[KORVEL_SHA256_SIZE])
{
    struct FileSource source;
    source.file = file;
    source.buffer = buffer;
    source.bufferSize = bufferSize;
    return KorvelSha256Of(HashFileBytes, &source, digest);
}
