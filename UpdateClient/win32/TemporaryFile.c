#include "TemporaryFile.h"

#include "OwnFolder.h"

#include <string.h>

static const wchar_t* const names[] = {
    L"Korvel8.Exe.new.part",
    L"Korvel8.Exe.new.1.part",
    L"Korvel8.Exe.new.2.part",
    L"Korvel8.Exe.new.3.part",
};

#define NAME_COUNT (sizeof names / sizeof names[0])

/* Removes a file left behind, clearing its read-only flag if that is what stands in the way;
 * a file that stays keeps its attributes. One that another process holds open stays. */
static void RemoveStale(const wchar_t* path)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) || DeleteFileW(path))
        return;
    if ((attributes & FILE_ATTRIBUTE_READONLY) && SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL) &&
        !DeleteFileW(path))
        SetFileAttributesW(path, attributes);
}

/* CREATE_NEW: a file that is still there belongs to someone else and is never written. */
static HANDLE CreateNew(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
}

KorvelTemporaryFile KorvelCreateTemporaryFile(void)
{
    wchar_t* paths[NAME_COUNT];
    HANDLE file = INVALID_HANDLE_VALUE;
    size_t i;
    for (i = 0; i < NAME_COUNT; ++i) {
        paths[i] = KorvelPathBeside(names[i], KORVEL_FOR_FILE_CALLS);
        if (paths[i] != NULL)
            RemoveStale(paths[i]);
    }
    for (i = 0; i < NAME_COUNT && file == INVALID_HANDLE_VALUE; ++i)
        if (paths[i] != NULL)
            file = CreateNew(paths[i]);
    for (i = 0; i < NAME_COUNT; ++i)
        KorvelFreePath(paths[i]);
    return file;
}

/* The rename is given the system's own form of the path, "\??\C:\...", which reads the same
 * whether the system takes the name as a path of the file calls (today's Windows and Wine, where a
 * bare name would be taken from the current directory) or passes it on as it is (older versions).
 * "\\?\" and "\\.\" paths map onto it character for character. */
int KorvelRenameTemporaryFile(KorvelTemporaryFile file, const wchar_t* target)
{
    const size_t length = wcslen(target), size = sizeof(FILE_RENAME_INFO) + (length + 1) * sizeof(wchar_t);
    FILE_RENAME_INFO* request;
    BOOL renamed;
    if (wcsncmp(target, L"\\\\?\\", 4) != 0 && wcsncmp(target, L"\\\\.\\", 4) != 0) {
        SetLastError(ERROR_BAD_PATHNAME);
        return 0;
    }
    request = (FILE_RENAME_INFO*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
    if (request == NULL)
        return 0;
    request->ReplaceIfExists = TRUE;
    request->RootDirectory = NULL;
    request->FileNameLength = (DWORD)(length * sizeof(wchar_t));
    memcpy(request->FileName, L"\\??\\", 4 * sizeof(wchar_t));
    memcpy(request->FileName + 4, target + 4, (length - 3) * sizeof(wchar_t));
    renamed = SetFileInformationByHandle(file, FileRenameInfo, request, (DWORD)size);
    HeapFree(GetProcessHeap(), 0, request);
    return renamed;
}

void KorvelDiscardTemporaryFile(KorvelTemporaryFile file)
{
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(file);
}
