#include "KorvelUpdate.h"

#include "Checksum.h"
#include "DeliveryLock.h"
#include "FileHash.h"
#include "ImageCheck.h"
#include "OwnFolder.h"
#include "TemporaryFile.h"

#include <windows.h>

#include <string.h>

/* Large files go through in pieces of this size; the first piece holds every header. */
#define PIECE_SIZE KORVEL_IMAGE_HEAD_SIZE

/* The machine type in the running executable's own image headers, as loaded in memory. The first
 * page of an image always holds its headers. */
static uint16_t OwnMachine(void)
{
    return KorvelImageMachine((const unsigned char*)GetModuleHandleW(NULL), 4096);
}

/* Copies the source to the temporary file from its start and flushes it to disk. */
static KorvelStatus CopyToTemporary(HANDLE source, HANDLE temporary, unsigned char* piece)
{
    DWORD got = 0, written = 0;
    for (;;) {
        if (!ReadFile(source, piece, PIECE_SIZE, &got, NULL))
            return KORVEL_NOT_FOUND;
        if (got == 0)
            break;
        if (!WriteFile(temporary, piece, got, &written, NULL) || written != got)
            return KORVEL_WRITE_FAILED;
    }
    return FlushFileBuffers(temporary) ? KORVEL_OK : KORVEL_WRITE_FAILED;
}

/* Checks the copy as it lies on disk: its headers, then its SHA-256 when one is expected. */
static KorvelStatus CheckCopy(HANDLE copy, const unsigned char* expected, unsigned char* piece)
{
    LARGE_INTEGER size, start;
    DWORD got = 0;
    unsigned char digest[KORVEL_SHA256_SIZE];
    start.QuadPart = 0;
    if (!GetFileSizeEx(copy, &size) || !SetFilePointerEx(copy, start, NULL, FILE_BEGIN) ||
        !ReadFile(copy, piece, PIECE_SIZE, &got, NULL))
        return KORVEL_WRITE_FAILED;
    if (KorvelCheckImage(piece, got, (uint64_t)size.QuadPart, OwnMachine()) != KORVEL_IMAGE_ACCEPTED)
        return KORVEL_NOT_AN_EXECUTABLE;
    if (expected == NULL)
        return KORVEL_OK;
    if (!KorvelHashFile(copy, piece, PIECE_SIZE, digest) || memcmp(digest, expected, sizeof digest) != 0)
        return KORVEL_CHECKSUM_MISMATCH;
    return KORVEL_OK;
}

/* A virus scanner or an indexer reading the earlier Korvel8.Exe.new lets go within moments: a
 * replacement refused for that is tried again for a while. The fresh copy stays open meanwhile, so
 * that it cannot change while it waits. */
#define REPLACE_RETRY_MS 5000
#define REPLACE_RETRY_PAUSE_MS 250

static int RefusedForAMoment(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

static int RenameWithRetries(KorvelTemporaryFile copy, const wchar_t* target)
{
    DWORD waited = 0;
    while (!KorvelRenameTemporaryFile(copy, target)) {
        if (!RefusedForAMoment(GetLastError()) || waited >= REPLACE_RETRY_MS)
            return 0;
        Sleep(REPLACE_RETRY_PAUSE_MS);
        waited += REPLACE_RETRY_PAUSE_MS;
    }
    return 1;
}

KorvelStatus KorvelMoveOntoNewFile(KorvelTemporaryFile copy)
{
    wchar_t* target = KorvelPathBeside(L"Korvel8.Exe.new", KORVEL_FOR_FILE_CALLS);
    DWORD attributes;
    int readOnly;
    KorvelStatus status = KORVEL_WRITE_FAILED;
    if (target == NULL)
        return KORVEL_WRITE_FAILED;
    attributes = GetFileAttributesW(target);
    readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (!readOnly || SetFileAttributesW(target, attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY)) {
        if (RenameWithRetries(copy, target))
            status = KORVEL_OK;
        else if (readOnly)
            SetFileAttributesW(target, attributes);
    }
    KorvelFreePath(target);
    return status;
}

/* Copies, checks and installs from an open source, which it closes. The copy is written, checked
 * and renamed through one handle that no one else can open; it is gone afterwards unless it became
 * Korvel8.Exe.new. */
static KorvelStatus DeliverFrom(HANDLE source, const unsigned char* expected, unsigned char* piece)
{
    const KorvelTemporaryFile copy = KorvelCreateTemporaryFile();
    KorvelStatus status;
    if (copy == INVALID_HANDLE_VALUE) {
        CloseHandle(source);
        return KORVEL_WRITE_FAILED;
    }
    status = CopyToTemporary(source, copy, piece);
    /* The source may be Korvel8.Exe.new itself: it is let go of before that name is replaced. */
    CloseHandle(source);
    if (status == KORVEL_OK)
        status = CheckCopy(copy, expected, piece);
    if (status == KORVEL_OK)
        status = KorvelMoveOntoNewFile(copy);
    if (status == KORVEL_OK)
        CloseHandle(copy);
    else
        KorvelDiscardTemporaryFile(copy);
    return status;
}

/* Sharing reads only: the file cannot change while it is copied. */
static KorvelStatus DeliverLocked(const wchar_t* downloadedFile, const unsigned char* expected)
{
    unsigned char* piece;
    KorvelStatus status;
    const HANDLE source = CreateFileW(downloadedFile, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (source == INVALID_HANDLE_VALUE)
        return KORVEL_NOT_FOUND;
    piece = (unsigned char*)HeapAlloc(GetProcessHeap(), 0, PIECE_SIZE);
    if (piece == NULL) {
        CloseHandle(source);
        return KORVEL_WRITE_FAILED;
    }
    status = DeliverFrom(source, expected, piece);
    HeapFree(GetProcessHeap(), 0, piece);
    return status;
}

KorvelStatus KorvelDeliverUpdateW(const wchar_t* downloadedFile, const char* expectedSha256)
{
    unsigned char expected[KORVEL_SHA256_SIZE];
    HANDLE lock;
    KorvelStatus status;
    if (downloadedFile == NULL || (expectedSha256 != NULL && !KorvelParseSha256(expectedSha256, expected)))
        return KORVEL_BAD_ARGUMENT;
    lock = KorvelLockDeliveries();
    if (lock == NULL)
        return KORVEL_WRITE_FAILED;
    status = DeliverLocked(downloadedFile, expectedSha256 != NULL ? expected : NULL);
    KorvelUnlockDeliveries(lock);
    return status;
}

/* The path read as the ANSI file calls read it: in the ANSI code page, or in the OEM one after
 * SetFileApisToOEM. */
KorvelStatus KorvelDeliverUpdate(const char* downloadedFile, const char* expectedSha256)
{
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    wchar_t* wide;
    int length;
    KorvelStatus status;
    if (downloadedFile == NULL)
        return KORVEL_BAD_ARGUMENT;
    length = MultiByteToWideChar(codePage, 0, downloadedFile, -1, NULL, 0);
    if (length == 0)
        return KORVEL_NOT_FOUND;
    wide = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, (size_t)length * sizeof(wchar_t));
    if (wide == NULL)
        return KORVEL_WRITE_FAILED;
    status = MultiByteToWideChar(codePage, 0, downloadedFile, -1, wide, length) == length
                 ? KorvelDeliverUpdateW(wide, expectedSha256)
                 : KORVEL_NOT_FOUND;
    HeapFree(GetProcessHeap(), 0, wide);
    return status;
}
