#include "KorvelUpdate.h"

#include "Checksum.h"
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
    return KorvelImageMachine((const unsigned char*)GetModuleHandleA(NULL), 4096);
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

/* A virus scanner or an indexer that has just opened the fresh copy, or a reader of the earlier
 * Korvel8.Exe.new, lets go within moments: a replacement refused for that is tried again for a while. */
#define REPLACE_RETRY_MS 5000
#define REPLACE_RETRY_PAUSE_MS 250

static int RefusedForAMoment(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

static int ReplaceWithRetries(const char* temporary, const char* target)
{
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    DWORD waited = 0;
    while (!MoveFileExA(temporary, target, flags)) {
        if (!RefusedForAMoment(GetLastError()) || waited >= REPLACE_RETRY_MS)
            return 0;
        Sleep(REPLACE_RETRY_PAUSE_MS);
        waited += REPLACE_RETRY_PAUSE_MS;
    }
    return 1;
}

/* Replaces Korvel8.Exe.new in one step. A read-only earlier one is replaced too; it keeps its
 * attributes when the replacement fails all the same. */
static KorvelStatus MoveOntoTarget(const char* temporary, const char* target)
{
    const DWORD attributes = GetFileAttributesA(target);
    const int readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly && !SetFileAttributesA(target, attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY))
        return KORVEL_WRITE_FAILED;
    if (ReplaceWithRetries(temporary, target))
        return KORVEL_OK;
    if (readOnly)
        SetFileAttributesA(target, attributes);
    return KORVEL_WRITE_FAILED;
}

/* Copies, checks and installs from an open source, which it closes; the temporary file is gone afterwards unless it
 * became Korvel8.Exe.new. */
static KorvelStatus DeliverFrom(HANDLE source, const unsigned char* expected, unsigned char* piece)
{
    char target[KORVEL_PATH_SIZE];
    KorvelTemporaryFile temporary;
    KorvelStatus status;
    if (!KorvelPathBeside("Korvel8.Exe.new", target) || !KorvelCreateTemporaryFile(&temporary)) {
        CloseHandle(source);
        return KORVEL_WRITE_FAILED;
    }
    status = CopyToTemporary(source, temporary.handle, piece);
    /* The source may be Korvel8.Exe.new itself: it is let go of before that name is replaced. */
    CloseHandle(source);
    if (status == KORVEL_OK)
        status = CheckCopy(temporary.handle, expected, piece);
    CloseHandle(temporary.handle);
    if (status == KORVEL_OK)
        status = MoveOntoTarget(temporary.path, target);
    if (status != KORVEL_OK)
        DeleteFileA(temporary.path);
    return status;
}

KorvelStatus KorvelDeliverUpdate(const char* downloadedFile, const char* expectedSha256)
{
    unsigned char expected[KORVEL_SHA256_SIZE];
    unsigned char* piece;
    HANDLE source;
    KorvelStatus status;
    if (downloadedFile == NULL || (expectedSha256 != NULL && !KorvelParseSha256(expectedSha256, expected)))
        return KORVEL_BAD_ARGUMENT;
    /* Sharing reads only: the file cannot change while it is copied. */
    source = CreateFileA(downloadedFile, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (source == INVALID_HANDLE_VALUE)
        return KORVEL_NOT_FOUND;
    piece = (unsigned char*)HeapAlloc(GetProcessHeap(), 0, PIECE_SIZE);
    if (piece == NULL) {
        CloseHandle(source);
        return KORVEL_WRITE_FAILED;
    }
    status = DeliverFrom(source, expectedSha256 != NULL ? expected : NULL, piece);
    HeapFree(GetProcessHeap(), 0, piece);
    return status;
}
