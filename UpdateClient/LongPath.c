#include "LongPath.h"

#include <wchar.h>

const wchar_t* KorvelLongPathPrefix(const wchar_t* path, size_t* replaced)
{
    *replaced = 0;
    if (wcsncmp(path, L"\\\\?\\", 4) == 0 || wcsncmp(path, L"\\\\.\\", 4) == 0)
        return L"";
    if (wcsncmp(path, L"\\\\", 2) == 0) {
        *replaced = 2;
        return L"\\\\?\\UNC\\";
    }
    if (path[0] != L'\0' && path[1] == L':' && path[2] == L'\\')
        return L"\\\\?\\";
    return L"";
}
