#include "DeliverDownload.h"

#include "Checksum.h"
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

static KorvelStatus CheckDownload(HANDLE file, const KorvelRelease* release, unsigned char* piece)
{
    unsigned char expected[KORVEL_SHA256_SIZE], digest[KORVEL_SHA256_SIZE];
    uint16_t wanted[4], own[4];
    LARGE_INTEGER size, start;
    DWORD got = 0;
    start.QuadPart = 0;
    if (!GetFileSizeEx(file, &size) || (unsigned long long)size.QuadPart != release->size)
        return KORVEL_CHECKSUM_MISMATCH;
    KorvelParseSha256(release->sha256, expected);
    if (!KorvelHashFile(file, piece, PIECE_SIZE, digest) || memcmp(digest, expected, sizeof digest) != 0)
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

/* Shared with no one from here on: the bytes checked are the bytes renamed. */
static KorvelStatus DeliverLocked(const KorvelPartialDownload* partial, const KorvelRelease* release,
                                  unsigned char* piece)
{
    KorvelStatus status;
    const HANDLE file = CreateFileW(partial->path, GENERIC_READ | DELETE, 0, NULL, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return KORVEL_WRITE_FAILED;
    status = CheckDownload(file, release, piece);
    if (status == KORVEL_OK)
        status = KorvelMoveOntoNewFile(file);
    if (status == KORVEL_OK || status == KORVEL_WRITE_FAILED) {
        CloseHandle(file);
    } else {
        KorvelDiscardTemporaryFile(file);
    }
    if (status != KORVEL_WRITE_FAILED)
        DeleteFileW(partial->validatorPath);
    return status;
}

KorvelStatus KorvelDeliverDownload(const KorvelPartialDownload* partial, const KorvelRelease* release)
{
    unsigned char* piece;
    HANDLE lock;
    KorvelStatus status = KORVEL_WRITE_FAILED;
    piece = (unsigned char*)HeapAlloc(GetProcessHeap(), 0, PIECE_SIZE);
    lock = piece != NULL ? KorvelLockDeliveries() : NULL;
    if (lock != NULL) {
        status = DeliverLocked(partial, release, piece);
        KorvelUnlockDeliveries(lock);
    }
    HeapFree(GetProcessHeap(), 0, piece);
    return status;
}
