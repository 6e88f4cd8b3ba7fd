#include "DeliverDownload.h"

#include "DeliveryLock.h"
#include "Feed.h"
#include "FileHash.h"
#include "FileVersion.h"
#include "ImageCheck.h"
#include "TemporaryFile.h"

#include <string.h>

#define PIECE_SIZE KORVEL_IMAGE_HEAD_SIZE

static uint16_t OwnMachine(void)
{
    return KorvelImageMachine((const unsigned char*)GetModuleHandleW(NULL), 4096);
}

static KorvelStatus CheckDownload(HANDLE file, const KorvelRelease* release, const unsigned char* digest,
                                  unsigned char* piece)
{
    unsigned char expected[KORVEL_SHA256_SIZE], computed[KORVEL_SHA256_SIZE];
    uint16_t wanted[4], own[4];
    LARGE_INTEGER size, start;
    DWORD got = 0;
    start.QuadPart = 0;
    if (!GetFileSizeEx(file, &size) || (unsigned long long)size.QuadPart != release->size)
        return KORVEL_CHECKSUM_MISMATCH;
    KorvelParseSha256(release->sha256, expected);
    if (digest == NULL) {
        if (!KorvelHashFile(file, piece, PIECE_SIZE, computed))
            return KORVEL_CHECKSUM_MISMATCH;
        digest = computed;
    }
    if (memcmp(digest, expected, sizeof expected) != 0)
        return KORVEL_CHECKSUM_MISMATCH;
    if (!SetFilePointerEx(file, start, NULL, FILE_BEGIN) || !ReadFile(file, piece, PIECE_SIZE, &got, NULL))
        return KORVEL_WRITE_FAILED;
    if (KorvelCheckImage(piece, got, (uint64_t)size.QuadPart, OwnMachine()) != KORVEL_IMAGE_ACCEPTED)
        return KORVEL_NOT_AN_EXECUTABLE;
    KorvelParseVersion(release->version, wanted);
    if (!KorvelFileVersionOf(file, own) || KorvelCompareVersions(own, wanted) != 0)
        return KORVEL_NOT_AN_EXECUTABLE;
    return KORVEL_OK;
}

static KorvelStatus DeliverLocked(KorvelPartialDownload* partial, const KorvelRelease* release,
                                  const unsigned char* digest, unsigned char* piece)
{
    KorvelStatus status = CheckDownload(partial->file, release, digest, piece);
    if (status == KORVEL_OK)
        status = KorvelMoveOntoNewFile(partial->file);
    if (status == KORVEL_WRITE_FAILED)
        return status;
    if (status == KORVEL_OK)
        CloseHandle(partial->file);
    else
        KorvelDiscardTemporaryFile(partial->file);
    partial->file = INVALID_HANDLE_VALUE;
    DeleteFileW(partial->validatorPath);
    return status;
}

KorvelStatus KorvelDeliverDownload(KorvelPartialDownload* partial, const KorvelRelease* release,
                                   const unsigned char* digest)
{
    unsigned char* piece;
    HANDLE lock;
    KorvelStatus status = KORVEL_WRITE_FAILED;
    piece = (unsigned char*)HeapAlloc(GetProcessHeap(), 0, PIECE_SIZE);
    lock = piece != NULL ? KorvelLockDeliveries() : NULL;
    if (lock != NULL) {
        status = DeliverLocked(partial, release, digest, piece);
        KorvelUnlockDeliveries(lock);
    }
    HeapFree(GetProcessHeap(), 0, piece);
    KorvelClosePartialDownload(partial, 0);
    return status;
}
