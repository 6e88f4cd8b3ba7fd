#include "DeliverDownload.h"

#include "Checksum.h"
#include "DeliveryLock.h"
#include "Feed.h"
#include "FileHash.h"
#include "FileVersion.h"
#include "ImageCheck.h"
#include "OwnFolder.h"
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

/* Renames the open file onto path, a full path: the bytes read through the handle carry the name.
 * Wine takes no bare name here (error 161), and Windows takes a full one. */
static int RenameByHandle(HANDLE file, const wchar_t* path)
{
    const size_t length = wcslen(path), size = sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t);
    FILE_RENAME_INFO* request = (FILE_RENAME_INFO*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
    int renamed;
    if (request == NULL)
        return 0;
    request->ReplaceIfExists = TRUE;
    request->FileNameLength = (DWORD)(length * sizeof(wchar_t));
    memcpy(request->FileName, path, (length + 1) * sizeof(wchar_t));
    renamed = SetFileInformationByHandle(file, FileRenameInfo, request, (DWORD)size);
    HeapFree(GetProcessHeap(), 0, request);
    return renamed;
}

/* Korvel8.Exe.new replaced through the handle, as a delivery does it: a read-only earlier one too
 * (keeping its attributes when the rename fails all the same), and a rename that a scanner refuses
 * for a moment is tried again for up to 5 seconds. */
static KorvelStatus InstallChecked(HANDLE file)
{
    wchar_t* target = KorvelPathBeside(L"Korvel8.Exe.new", KORVEL_FOR_FILE_CALLS);
    const DWORD attributes = target != NULL ? GetFileAttributesW(target) : INVALID_FILE_ATTRIBUTES;
    const int readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    DWORD waited = 0, error = 0;
    int renamed = 0;
    if (target != NULL && (!readOnly || SetFileAttributesW(target, attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY))) {
        while (!(renamed = RenameByHandle(file, target))) {
            error = GetLastError();
            if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || waited >= 5000)
                break;
            Sleep(250);
            waited += 250;
        }
        if (!renamed && readOnly)
            SetFileAttributesW(target, attributes);
    }
    KorvelFreePath(target);
    return renamed ? KORVEL_OK : KORVEL_WRITE_FAILED;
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
        status = InstallChecked(file);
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
