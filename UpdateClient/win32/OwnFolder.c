#include "OwnFolder.h"

#include "LongPath.h"

#include <windows.h>

#include <string.h>

/* The longest path the system's wide calls take. */
#define LONGEST_PATH 32768

static wchar_t* NewPath(size_t characters)
{
    return (wchar_t*)HeapAlloc(GetProcessHeap(), 0, characters * sizeof(wchar_t));
}

void KorvelFreePath(wchar_t* path)
{
    if (path != NULL)
        HeapFree(GetProcessHeap(), 0, path);
}

/* The executable's full path, in a buffer that grows until the path fits. */
static wchar_t* OwnPath(void)
{
    DWORD size;
    for (size = MAX_PATH; size <= LONGEST_PATH; size *= 2) {
        wchar_t* path = NewPath(size);
        DWORD length;
        if (path == NULL)
            return NULL;
        length = GetModuleFileNameW(NULL, path, size);
        if (length > 0 && length < size)
            return path;
        KorvelFreePath(path);
        if (length == 0)
            return NULL;
    }
    return NULL;
}

/* Length of the folder part, up to and including its last backslash; 0 when there is none. */
static size_t FolderPartLength(const wchar_t* path)
{
    const wchar_t* last = wcsrchr(path, L'\\');
    return last != NULL ? (size_t)(last - path) + 1 : 0;
}

/* prefix, then the first `length` characters of path, then tail. */
static wchar_t* Joined(const wchar_t* prefix, const wchar_t* path, size_t length, const wchar_t* tail)
{
    const size_t prefixLength = wcslen(prefix), tailLength = wcslen(tail);
    wchar_t* joined = NewPath(prefixLength + length + tailLength + 1);
    if (joined == NULL)
        return NULL;
    memcpy(joined, prefix, prefixLength * sizeof(wchar_t));
    memcpy(joined + prefixLength, path, length * sizeof(wchar_t));
    memcpy(joined + prefixLength + length, tail, (tailLength + 1) * sizeof(wchar_t));
    return joined;
}

/* The executable's path, or its folder part, in that form, followed by tail. */
static wchar_t* OwnPathPart(int wholePath, const wchar_t* tail, KorvelPathForm form)
{
    wchar_t* own = OwnPath();
    wchar_t* part = NULL;
    size_t length, replaced = 0;
    const wchar_t* prefix = L"";
    if (own == NULL)
        return NULL;
    length = wholePath ? wcslen(own) : FolderPartLength(own);
    if (form == KORVEL_FOR_FILE_CALLS)
        prefix = KorvelLongPathPrefix(own, &replaced);
    if (length > replaced)
        part = Joined(prefix, own + replaced, length - replaced, tail);
    KorvelFreePath(own);
    return part;
}

wchar_t* KorvelOwnPath(KorvelPathForm form)
{
    return OwnPathPart(1, L"", form);
}

wchar_t* KorvelPathBeside(const wchar_t* name, KorvelPathForm form)
{
    return OwnPathPart(0, name, form);
}

wchar_t* KorvelOwnFolder(void)
{
    wchar_t* own = OwnPath();
    wchar_t* folder = NULL;
    size_t length;
    if (own == NULL)
        return NULL;
    length = FolderPartLength(own);
    /* "C:\" stays a root; "C:\Apps\" loses its backslash. */
    if (length > 1 && own[length - 2] != L':')
        --length;
    if (length > 0)
        folder = Joined(L"", own, length, L"");
    KorvelFreePath(own);
    return folder;
}
