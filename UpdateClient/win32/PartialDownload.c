#include "PartialDownload.h"

#include "OwnFolder.h"

#include <string.h>

#define PREFIX L"Korvel8-"
#define SUFFIX L".download"
#define DIGITS 16
#define NAME_LENGTH (8 + DIGITS + 9)

/* Removes every "Korvel8-<16 characters>.download" and its validator beside the executable but
 * the release's own (name). */
static void RemoveOtherReleases(const wchar_t* name)
{
    wchar_t* pattern = KorvelPathBeside(PREFIX L"????????????????" SUFFIX L"*", KORVEL_FOR_FILE_CALLS);
    WIN32_FIND_DATAW found;
    HANDLE search = pattern != NULL ? FindFirstFileW(pattern, &found) : INVALID_HANDLE_VALUE;
    KorvelFreePath(pattern);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        wchar_t* path;
        if (wcsncmp(found.cFileName, name, NAME_LENGTH) == 0 || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        path = KorvelPathBeside(found.cFileName, KORVEL_FOR_FILE_CALLS);
        if (path != NULL)
            DeleteFileW(path);
        KorvelFreePath(path);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

int KorvelNamePartialDownload(KorvelPartialDownload* partial, const char* sha256)
{
    wchar_t name[NAME_LENGTH + 11] = PREFIX;
    int i;
    memset(partial, 0, sizeof *partial);
    partial->file = INVALID_HANDLE_VALUE;
    /* The digits in lower case, whichever case the release gave. */
    for (i = 0; i < DIGITS; ++i) {
        const char digit = sha256[i];
        name[8 + i] = (wchar_t)(digit >= 'A' && digit <= 'F' ? digit - 'A' + 'a' : digit);
    }
    wcscpy(name + 8 + DIGITS, SUFFIX);
    partial->path = KorvelPathBeside(name, KORVEL_FOR_FILE_CALLS);
    wcscat(name, L".validator");
    partial->validatorPath = KorvelPathBeside(name, KORVEL_FOR_FILE_CALLS);
    if (partial->path == NULL || partial->validatorPath == NULL) {
        KorvelFreePartialDownload(partial);
        return 0;
    }
    name[NAME_LENGTH] = L'\0';
    RemoveOtherReleases(name);
    return 1;
}

static void ReadValidator(KorvelPartialDownload* partial)
{
    DWORD got = 0;
    const HANDLE file = CreateFileW(partial->validatorPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    partial->validator[0] = '\0';
    if (file == INVALID_HANDLE_VALUE)
        return;
    if (ReadFile(file, partial->validator, sizeof partial->validator - 1, &got, NULL))
        partial->validator[got] = '\0';
    CloseHandle(file);
    /* Header lines are printable ASCII: anything else did not come from a server. */
    for (got = 0; partial->validator[got] != '\0'; ++got) {
        if (partial->validator[got] < ' ' || partial->validator[got] > '~')
            partial->validator[0] = '\0';
    }
}

int KorvelOpenPartialDownload(KorvelPartialDownload* partial, unsigned long long size)
{
    LARGE_INTEGER length, end;
    partial->file = CreateFileW(partial->path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, NULL,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (partial->file == INVALID_HANDLE_VALUE)
        return 0;
    end.QuadPart = 0;
    if (!GetFileSizeEx(partial->file, &length) || !SetFilePointerEx(partial->file, end, NULL, FILE_END))
        return 0;
    partial->have = (unsigned long long)length.QuadPart;
    ReadValidator(partial);
    return partial->have <= size || KorvelRestartPartialDownload(partial, "");
}

int KorvelRestartPartialDownload(KorvelPartialDownload* partial, const char* validator)
{
    LARGE_INTEGER start;
    DWORD written = 0;
    const DWORD length = (DWORD)strlen(validator);
    HANDLE file;
    start.QuadPart = 0;
    if (!SetFilePointerEx(partial->file, start, NULL, FILE_BEGIN) || !SetEndOfFile(partial->file))
        return 0;
    partial->have = 0;
    strcpy(partial->validator, validator);
    file = CreateFileW(partial->validatorPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    WriteFile(file, validator, length, &written, NULL);
    CloseHandle(file);
    return written == length;
}

int KorvelAppendToPartialDownload(KorvelPartialDownload* partial, const void* bytes, DWORD count)
{
    DWORD written = 0;
    if (!WriteFile(partial->file, bytes, count, &written, NULL) || written != count)
        return 0;
    partial->have += count;
    return 1;
}

void KorvelClosePartialDownload(KorvelPartialDownload* partial, int flush)
{
    if (partial->file != INVALID_HANDLE_VALUE) {
        if (flush)
            FlushFileBuffers(partial->file);
        CloseHandle(partial->file);
    }
    partial->file = INVALID_HANDLE_VALUE;
}

void KorvelRemovePartialDownload(const KorvelPartialDownload* partial)
{
    DeleteFileW(partial->path);
    DeleteFileW(partial->validatorPath);
}

void KorvelFreePartialDownload(KorvelPartialDownload* partial)
{
    KorvelClosePartialDownload(partial, 0);
    KorvelFreePath(partial->path);
    KorvelFreePath(partial->validatorPath);
    partial->path = partial->validatorPath = NULL;
}
